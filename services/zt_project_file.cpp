// The project format table and project files on disk.
//
// A save never destroys the previous file: the text goes to a temporary file
// in the target's folder, every write and the close are checked, and only then
// is the temporary file renamed over the target.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr mode_t DEFAULT_UMASK = 022;
constexpr int TEMP_ATTEMPTS = 8;

void set_error(char* error, size_t size, const char* format, const char* text) {
    if (error != nullptr && size > 0) zt_utf8_format(error, size, format, text);
}

// The process's file mode mask, read without changing it.
mode_t current_umask() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return DEFAULT_UMASK;
    char line[256];
    mode_t mask = DEFAULT_UMASK;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

bool write_all(int fd, const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Creates a new temporary file beside target, with the mode a new file would
// get (or the target's own); its name goes to temp. -1 when none can be made.
int create_temp(const std::string& target, std::string& temp) {
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    struct stat existing {};
    bool exists = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    for (int attempt = 0; attempt < TEMP_ATTEMPTS; attempt++) {
        temp = folder + ".zentro-salvando-XXXXXX";
        int fd = ::mkstemp(temp.data());
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~current_umask());
        if (::fchmod(fd, mode) != 0) {
            // The file stays private; that loses nothing.
        }
        return fd;
    }
    return -1;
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
    switch (id) {
        case ZT_PROJECT_FORMAT_XML: return zt_project_to_xml(project);
        case ZT_PROJECT_FORMAT_CSV: return zt_project_to_csv(project);
        default: return zt_project_to_json(project, pretty);
    }
}

zt_project* zt_project_from_text(const char* text, int id, char* error, size_t error_size) {
    if (id == ZT_PROJECT_FORMAT_JSON) return zt_project_from_json(text, error, error_size);
    const zt_project_format* format = zt_project_format_by_id(id);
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
    // Only a regular file is replaced: a device, a pipe or a folder stays as it is.
    char reason[ZT_COMPAT_REASON_SIZE];
    if (zt_compat_check_replaceable(path, reason, sizeof reason) != 0) {
        if (error != nullptr && error_size > 0) zt_utf8_format(error, error_size, "nao substituiu %s: %s", path, reason);
        return false;
    }
    char* text = zt_project_to_text(project, id, pretty);
    if (text == nullptr) {
        set_error(error, error_size, "%s", "sem memoria para o texto do projeto");
        return false;
    }
    // A link is followed, so the file it names is replaced and the link stays.
    std::string target = path;
    struct stat link {};
    if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* resolved = ::realpath(path, nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    std::string temp;
    int fd = create_temp(target, temp);
    if (fd < 0) {
        std::free(text);
        set_error(error, error_size, "nao abriu %s", path);
        return false;
    }
    bool written = write_all(fd, text, std::strlen(text));
    std::free(text);
    bool synced = written && ::fsync(fd) == 0;
    bool closed = ::close(fd) == 0;
    if (!written || !synced || !closed) {
        ::unlink(temp.c_str());
        set_error(error, error_size, written && synced ? "falha ao fechar %s" : "falha ao gravar %s", path);
        return false;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        set_error(error, error_size, "falha ao substituir %s", path);
        return false;
    }
    return true;
}

bool zt_project_write_file(const zt_project* project, const char* path, int id, bool pretty) {
    return zt_project_save_file(project, path, id, pretty, nullptr, 0);
}

zt_project* zt_project_read_file(const char* path, char* error, size_t error_size) {
    if (error != nullptr && error_size > 0) error[0] = '\0';
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    size_t length = 0;
    char* text = zt_compat_read_regular(path, ZT_PROJECT_MAX_FILE_SIZE, &length, reason, sizeof reason);
    if (text == nullptr) {
        if (std::strcmp(reason, "arquivo grande demais") == 0) {
            set_error(error, error_size, "%s", reason);
        } else if (reason[0] != '\0') {
            if (error != nullptr && error_size > 0) zt_utf8_format(error, error_size, "nao abriu %s: %s", path, reason);
        } else {
            set_error(error, error_size, "nao abriu %s", path != nullptr ? path : "");
        }
        return nullptr;
    }
    zt_project* project = zt_project_from_text(text, ZT_PROJECT_FORMAT_JSON, error, error_size);
    std::free(text);
    return project;
}

}  // extern "C"
