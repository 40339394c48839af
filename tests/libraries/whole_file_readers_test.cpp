// The libraries' file readers on what is not a regular file: a named pipe
// without a writer and a folder are refused at once, with the reader's own
// message, instead of holding the script until something writes to the pipe.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../fifo_guard.h"
#include "temp_folder.h"
#include "zt_ai_bpe.h"
#include "zt_csv.h"
#include "zt_json.h"
#include "zt_jsonlib.h"
#include "zt_tensor.h"
#include "zt_tensor_file.h"
#include "zt_xml.h"

namespace {

// Each reader on path: the message it leaves, or "read" when it read something.
std::string json_message(const std::string& path) {
    zt_jsonlib_error error{};
    zt_jsonlib_node* node = zt_jsonlib_parse_file(path.c_str(), &error);
    zt_jsonlib_free(node);
    return node != nullptr ? "read" : error.message;
}

std::string xml_message(const std::string& path) {
    // Starts empty, so a reader that failed without a message would return an empty text, which
    // matches no row.
    char error[256] = "";
    zt_json_node* node = zt_xml_parse_file(path.c_str(), error, sizeof error);
    zt_json_release(node);
    return node != nullptr ? "read" : error;
}

std::string csv_message(const std::string& path) {
    char error[256] = "";
    zt_json_node* node = zt_csv_read_file(path.c_str(), ',', false, error, sizeof error);
    zt_json_release(node);
    return node != nullptr ? "read" : error;
}

std::string tensor_message(const std::string& path) {
    // Stays 0 when nothing is read, so the loop has nothing to release. Otherwise each tensor is
    // released first and the array that held them is freed after.
    int n = 0;
    zt_tensor** tensors = zt_tensor_file_read(path.c_str(), &n);
    for (int i = 0; i < n; i++) zt_tensor_release(tensors[i]);
    std::free(tensors);
    return tensors != nullptr ? "read" : zt_tensor_last_error();
}

std::string bpe_message(const std::string& path) {
    // The tokenizer's loader has no error buffer of its own here: its message comes from the same
    // place as that of the tensor reader.
    return zt_bpe_load(path.c_str()) ? "read" : zt_tensor_last_error();
}

TEST(WholeFileReaders, RefuseAPipeOrAFolderWithoutWaiting) {
    temp_folder folder;
    fifo_guard fifo(folder / "fila");
    // Without this check a pipe that could not be made would lead to a misleading message from
    // every reader.
    ASSERT_TRUE(fifo.made());
    const std::string pipe = fifo.path();
    const std::string dir = folder.path();
    // The messages are compared whole, path included, so each reader's own wording counts: the
    // json reader gives the bare path, the others put it in quotes, and the tensor and bpe readers
    // spell the first word with its accent.
    const struct {
        const char* reader;
        std::function<std::string(const std::string&)> read;
        std::string path;
        std::string message;
    } rows[] = {
        {"json", json_message, pipe, "nao abriu " + pipe + ": é um pipe, não um arquivo"},
        {"json", json_message, dir, "nao abriu " + dir + ": é uma pasta, não um arquivo"},
        {"xml", xml_message, pipe, "nao abriu o arquivo '" + pipe + "': é um pipe, não um arquivo"},
        {"xml", xml_message, dir, "nao abriu o arquivo '" + dir + "': é uma pasta, não um arquivo"},
        {"csv", csv_message, pipe, "nao abriu o arquivo '" + pipe + "': é um pipe, não um arquivo"},
        {"csv", csv_message, dir, "nao abriu o arquivo '" + dir + "': é uma pasta, não um arquivo"},
        {"tensor file", tensor_message, pipe, "não abriu '" + pipe + "': é um pipe, não um arquivo"},
        {"tensor file", tensor_message, dir, "não abriu '" + dir + "': é uma pasta, não um arquivo"},
        {"bpe", bpe_message, pipe, "não abriu '" + pipe + "': é um pipe, não um arquivo"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.reader) + " " + row.path);
        EXPECT_EQ(row.read(row.path), row.message);
    }
    // One guard serves all the rows, so this is asked once at the end. The messages alone would
    // not tell a refusal at once from one that came after a wait.
    EXPECT_FALSE(fifo.fired()) << "a reader waited on the pipe";
}

}  // namespace
