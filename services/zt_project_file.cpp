// The project format table and project files on disk.
//
// A save never destroys the previous file: it goes through
// zt_compat_replace_file, which writes a temporary file in the target's folder
// and renames it over the target only once every write and the close worked;
// a failure is worded from the system's reason ("sem espaço no disco").
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "zt_compat.h"
#include "zt_project.h"
#include "zt_utf8.h"

namespace {

char* write_json(const zt_project* project, bool pretty) { return zt_project_to_json(project, pretty); }
char* write_xml(const zt_project* project, bool) { return zt_project_to_xml(project); }
char* write_csv(const zt_project* project, bool) { return zt_project_to_csv(project); }

constexpr zt_project_format FORMATS[] = {
    {ZT_PROJECT_FORMAT_JSON, "json", ".json", write_json, zt_project_from_json},
    {ZT_PROJECT_FORMAT_XML, "xml", ".xml", write_xml, nullptr},
    {ZT_PROJECT_FORMAT_CSV, "csv", ".csv", write_csv, nullptr},
};

void set_error(char* error, size_t size, const char* format, const char* text) {
    if (error != nullptr && size > 0) zt_utf8_format(error, size, format, text);
}

}  // namespace

extern "C" {

const zt_project_format* zt_project_format_by_id(int id) {
    for (const zt_project_format& format : FORMATS) {
        if (format.id == id) return &format;
    }
    return nullptr;
}

const char* zt_project_format_name(int id) {
    const zt_project_format* format = zt_project_format_by_id(id);
    return format != nullptr ? format->name : FORMATS[0].name;
}

const zt_project_format* zt_project_format_by_extension(const char* path) {
    if (path == nullptr) return nullptr;
    const char* dot = std::strrchr(path, '.');
    if (dot == nullptr) return nullptr;
    for (const zt_project_format& format : FORMATS) {
        if (strcasecmp(dot, format.extension) == 0) return &format;
    }
    return nullptr;
}

char* zt_project_to_text(const zt_project* project, int id, bool pretty) {
    const zt_project_format* format = zt_project_format_by_id(id);
    return (format != nullptr ? format : &FORMATS[0])->writer(project, pretty);
}

zt_project* zt_project_from_text(const char* text, int id, char* error, size_t error_size) {
    const zt_project_format* format = zt_project_format_by_id(id);
    if (format != nullptr && format->reader != nullptr) return format->reader(text, error, error_size);
    set_error(error, error_size, "o formato %s so exporta", format != nullptr ? format->name : "?");
    return nullptr;
}

bool zt_project_save_file(const zt_project* project, const char* path, int id, bool pretty, char* error,
                          size_t error_size) {
    if (error != nullptr && error_size > 0) error[0] = '\0';
    if (path == nullptr || path[0] == '\0') {
        set_error(error, error_size, "%s", "caminho vazio");
        return false;
    }
    char* text = zt_project_to_text(project, id, pretty);
    if (text == nullptr) {
        set_error(error, error_size, "%s", "sem memoria para o texto do projeto");
        return false;
    }
    // What the reader would refuse is not written: the old file stays.
    const size_t length = std::strlen(text);
    if (id == ZT_PROJECT_FORMAT_JSON && length > ZT_PROJECT_MAX_FILE_SIZE) {
        std::free(text);
        if (error != nullptr && error_size > 0) {
            zt_utf8_format(error, error_size, "o projeto daria um arquivo de %zu MiB; o editor abre ate %zu MiB",
                           length >> 20, ZT_PROJECT_MAX_FILE_SIZE >> 20);
        }
        return false;
    }
    // Only a regular file is replaced: a device, a pipe or a folder stays as it is.
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    int status = zt_compat_replace_file(path, text, length, reason, sizeof reason);
    const int cause = errno;
    std::free(text);
    if (status == ZT_COMPAT_REPLACED) return true;
    if (status == ZT_COMPAT_REPLACE_REFUSED) {
        if (error != nullptr && error_size > 0) zt_utf8_format(error, error_size, "nao substituiu %s: %s", path, reason);
        return false;
    }
    // The step that failed matters less than the system's reason.
    set_error(error, error_size, "%s", cause != 0 ? zt_compat_errno_text(cause) : "falha ao gravar");
    return false;
}

bool zt_project_write_file(const zt_project* project, const char* path, int id, bool pretty) {
    return zt_project_save_file(project, path, id, pretty, nullptr, 0);
}

zt_project* zt_project_read_file(const char* path, char* error, size_t error_size) {
    if (error != nullptr && error_size > 0) error[0] = '\0';
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    FILE* file = zt_compat_open_regular(path, reason, sizeof reason);
    if (file == nullptr) {
        // A file that did not open says why ("o arquivo não existe"...).
        if (reason[0] == '\0' && path != nullptr && path[0] != '\0') {
            zt_utf8_copy(reason, sizeof reason, zt_compat_read_errno_text(errno));
        }
        if (reason[0] != '\0') {
            if (error != nullptr && error_size > 0) zt_utf8_format(error, error_size, "nao abriu %s: %s", path, reason);
        } else {
            set_error(error, error_size, "nao abriu %s", path != nullptr ? path : "");
        }
        return nullptr;
    }
    // The size is checked before anything is read.
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && static_cast<unsigned long long>(info.st_size) > ZT_PROJECT_MAX_FILE_SIZE) {
        zt_compat_fclose(file);
        if (error != nullptr && error_size > 0) {
            char size[32];
            char limit[32];
            zt_compat_format_size(static_cast<unsigned long long>(info.st_size), size, sizeof size);
            zt_compat_format_size(ZT_PROJECT_MAX_FILE_SIZE, limit, sizeof limit);
            zt_utf8_format(error, error_size, "%s: %s tem %s (o limite é %s)", ZT_COMPAT_TOO_BIG, path, size, limit);
        }
        return nullptr;
    }
    zt_project* project = zt_project_read_json_stream(file, error, error_size);
    zt_compat_fclose(file);
    return project;
}

}  // extern "C"
