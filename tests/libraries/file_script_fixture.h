// Scripts of libraries that work on files: a temporary folder, texts kept
// alive while blocks hold them as inputs, and the base directory put back
// when each test ends.
#pragma once

#include <deque>
#include <string>

#include "library_script_fixture.h"
#include "temp_folder.h"
#include "zt_runtime.h"

class FileScripts : public libscript::LibraryScripts {
  protected:
    void TearDown() override {
        zt_runtime_set_base_dir("");
        LibraryScripts::TearDown();
    }
    // The full path of a name in the folder, kept alive.
    const char* in(const std::string& name) { return keep(folder_ / name); }
    const char* keep(const std::string& text) { return kept_.emplace_back(text).c_str(); }
    void set(const char* name, int reporter) {
        int statement = then(make("Variables.Set", {name}));
        plug(statement, 1, reporter);
    }
    int get(const char* name) { return r("Variables.Get", {name}); }

    temp_folder folder_;
    std::deque<std::string> kept_;
};
