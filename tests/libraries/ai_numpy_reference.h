// numpy as the outside reference of the AI layer tests: the test hands named
// tensors to a small numpy program, which finds them in the dict t (float32
// arrays of their shapes) and prints "ok" or what differs.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "outside_reference.h"
#include "zt_tensor.h"

namespace ai_test {

// Tensors become one JSON object, written to a temporary file; a Python prelude plus the caller's
// program goes to a second one. The interpreter runs the script with the data path as its
// argument, and both files are removed once it returns. Callers compare the returned text, so a
// setup failure also comes back as text.
inline constexpr const char* NUMPY_PYTHON = "/usr/bin/python3";

inline bool numpy_available() { return outside_command_works(std::string(NUMPY_PYTHON) + " -c 'import numpy'"); }

inline std::string numpy_tensor_json(const zt_tensor* t) {
    std::string text = "{\"shape\":[";
    for (int k = 0; k < t->ndim; k++) text += (k ? "," : "") + std::to_string(t->shape[k]);
    text += "],\"data\":[";
    char number[32];
    for (size_t i = 0; i < t->count; i++) {
        // Nine significant digits bring a float32 back exactly: 0.1f is written as 0.100000001.
        std::snprintf(number, sizeof number, "%s%.9g", i ? "," : "", static_cast<double>(t->data[i]));
        text += number;
    }
    return text + "]}";
}

inline bool write_temp(const std::string& text, const char* pattern, std::string* path) {
    std::string name = pattern;
    // mkstemps fills in the Xs in place, hence the mutable copy. It needs the suffix length, 5 for
    // ".json", so the pattern must contain a dot right after the Xs.
    int fd = mkstemps(name.data(), static_cast<int>(name.size() - name.rfind('.')));
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    *path = name;
    return ok;
}

// Runs the program; answers its output lines joined (or why it could not run).
inline std::string numpy_check(const std::string& program,
                               const std::vector<std::pair<std::string, const zt_tensor*>>& tensors) {
    std::string document = "{";
    for (size_t i = 0; i < tensors.size(); i++) {
        // Names are not escaped, so they must hold no quotes or backslashes; a repeated name keeps
        // its last tensor.
        document += (i ? ",\"" : "\"") + tensors[i].first + "\":" + numpy_tensor_json(tensors[i].second);
    }
    document += "}";
    // close compares shapes first, since broadcasting could hide a mismatch. Its error is relative
    // above 1 and absolute below: 200.01 against 200 gives 5e-5 and passes. A NaN fails the
    // comparison.
    std::string script =
        "import json, sys\nimport numpy as np\n"
        "d = json.load(open(sys.argv[1]))\n"
        "t = {k: np.array(v['data'], dtype=np.float32).reshape(v['shape']) for k, v in d.items()}\n"
        "def close(name, got, want, tol=1e-4):\n"
        "    got = np.asarray(got, dtype=np.float64); want = np.asarray(want, dtype=np.float64)\n"
        "    if got.shape != want.shape:\n"
        "        print(name, 'shape', got.shape, want.shape); return\n"
        "    err = np.max(np.abs(got - want) / np.maximum(1.0, np.abs(want))) if got.size else 0.0\n"
        "    print('ok' if err <= tol else '%s differs by %g' % (name, err))\n" +
        program;
    std::string data_path;
    std::string script_path;
    if (!write_temp(document, "/tmp/zt_ai_numpy_XXXXXX.json", &data_path)) return "cannot write the data";
    if (!write_temp(script, "/tmp/zt_ai_numpy_XXXXXX.py", &script_path)) {
        unlink(data_path.c_str());
        return "cannot write the program";
    }
    int status = 0;
    // With stderr merged in, a Python traceback reaches the report.
    std::vector<std::string> lines =
        outside_command_lines(std::string(NUMPY_PYTHON) + " " + script_path + " " + data_path + " 2>&1", &status);
    unlink(data_path.c_str());
    unlink(script_path.c_str());
    std::string report;
    // Two passing close calls give "ok\nok".
    for (const std::string& line : lines) report += (report.empty() ? "" : "\n") + line;
    return report;
}

}  // namespace ai_test
