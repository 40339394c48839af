// The project format table and project files on disk.
#include "zt_project.h"

extern "C" {

const zt_project_format* zt_project_format_by_id(int) { return nullptr; }
const char* zt_project_format_name(int id) {
    switch (id) {
        case ZT_PROJECT_FORMAT_XML: return "xml";
        case ZT_PROJECT_FORMAT_CSV: return "csv";
        default: return "json";
    }
}
const zt_project_format* zt_project_format_by_extension(const char*) { return nullptr; }
char* zt_project_to_text(const zt_project*, int, bool) { return nullptr; }
zt_project* zt_project_from_text(const char*, int, char* error, size_t error_size) {
    if (error != nullptr && error_size > 0) error[0] = '\0';
    return nullptr;
}
bool zt_project_write_file(const zt_project*, const char*, int, bool) { return false; }
bool zt_project_save_file(const zt_project*, const char*, int, bool, char* error, size_t error_size) {
    if (error != nullptr && error_size > 0) error[0] = '\0';
    return false;
}
zt_project* zt_project_read_file(const char*, char* error, size_t error_size) {
    if (error != nullptr && error_size > 0) error[0] = '\0';
    return nullptr;
}

}  // extern "C"
