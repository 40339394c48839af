// The "zentro-os" block library: the system, distribution, kernel, processor,
// computer and user names, the home and current folders, and counts of
// processors, memory and uptime, through the platform layer.
#include "zt_os.h"

#include <span>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_compat.h"
#include "zt_library.h"
#include "zt_type.h"
#include "zt_utf8.h"

namespace {

// Defined below.
bool zt_os_init(zt_runtime_context* runtime, zt_library* library);

constexpr const char* SOURCE = "libraries/zentro-os/src/zt_os.cpp";
// As large as LINE_SIZE, so a distribution name taken from a line always fits: at most 511 bytes
// less the 12 of the key, or 499.
constexpr size_t FACT_SIZE = 512;
constexpr size_t LINE_SIZE = 512;  // os-release lines of up to 511 bytes
constexpr size_t HOSTNAME_SIZE = 256;
// Smaller than FACT_SIZE because eval_is only compares the beginning of the text with a name.
constexpr size_t DISTRO_SIZE = 256;
// A current folder whose path needs more than this, terminator included, is reported as an empty
// text by eval_cwd.
constexpr size_t CWD_SIZE = 1024;
// The "=" is part of the key, so a longer key that merely begins with the same letters does not
// match.
constexpr const char* PRETTY_NAME = "PRETTY_NAME=";
// Tried in this order; the second file is read only when the first cannot be opened or has no
// PRETTY_NAME line.
constexpr const char* OS_RELEASE_FILES[] = {"/etc/os-release", "/usr/lib/os-release"};
constexpr const char* UPTIME_FILE = "/proc/uptime";

void os_deinit(zt_runtime_context*, zt_library*) {}

const zt_library_descriptor DESCRIPTOR = {"zentro-os", "1.0.0", zt_os_init, os_deinit};

const zt_category_record CATEGORY = zt_builtin_category("Sistema", {92, 107, 192, 255}, {57, 73, 171, 255});

// Writes the text as "%s" would.
int put(char* buffer, size_t size, const char* text) {
    // Lets callers pass on a missing value directly, as zt_os_user does with an unset USER
    // variable.
    if (text == nullptr) text = "";
    // A null buffer or a size of 0 writes nothing, but the length is still returned, so a caller
    // can ask how much room it needs.
    if (buffer != nullptr && size > 0) zt_utf8_copy(buffer, size, text);
    // The length of the whole text, not of what was written: a result of size or more tells the
    // caller that the text was cut. For example, a text of 20 bytes put into a buffer of 8 answers
    // 20.
    return static_cast<int>(std::strlen(text));
}

// The PRETTY_NAME value of an os-release file into value: cut at the first CR
// or LF, without matching quotes around it. False when the file has none.
bool pretty_name(const char* path, char (&value)[LINE_SIZE]) {
    // A file that cannot be opened counts the same as one without the key, which sends
    // zt_os_distro_from on to its next path.
    FILE* file = zt_compat_open_regular_mode(path, "r", nullptr, 0);
    if (file == nullptr) return false;
    char line[LINE_SIZE];
    bool found = false;
    const size_t key = std::strlen(PRETTY_NAME);
    // found is tested first, so no further line is read after the first match, and the first
    // PRETTY_NAME line wins.
    while (!found && std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, PRETTY_NAME, key) != 0) continue;
        char* text = line + key;
        // strcspn gives the full length when there is no line ending, as on a last line without
        // one; the store then only rewrites the terminator.
        text[std::strcspn(text, "\r\n")] = '\0';
        size_t length = std::strlen(text);
        // The length test keeps a lone quote from being taken as its own closing one. For the
        // seven bytes "Abc 1" with quotes, the last quote becomes the terminator and the start
        // moves on by one, leaving Abc 1. A quote with no partner at the other end stays in the
        // value.
        if (length > 1 && (text[0] == '"' || text[0] == '\'') && text[length - 1] == text[0]) {
            text[length - 1] = '\0';
            text++;
        }
        // text points into the local line, so it has to be copied out before returning. Both
        // arrays have the same size, so the value always fits.
        zt_utf8_copy(value, sizeof value, text);
        // Set even for an empty value, so a line holding only the key counts as found.
        found = true;
    }
    zt_compat_fclose(file);
    return found;
}

int ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Whether text begins with prefix, ASCII letters compared without case.
bool starts_with_nocase(const char* text, const char* prefix) {
    // An empty prefix matches every text, so a caller for whom that is wrong has to rule it out
    // first, as eval_is does.
    for (; *prefix != '\0'; text++, prefix++) {
        if (*text == '\0' || ascii_lower(static_cast<unsigned char>(*text)) !=
                                 ascii_lower(static_cast<unsigned char>(*prefix))) {
            return false;
        }
    }
    return true;
}

// With equal lengths, a prefix match covers the whole text; without the length test "Linux" would
// equal "Lin".
bool equals_nocase(const char* a, const char* b) { return std::strlen(a) == std::strlen(b) && starts_with_nocase(a, b); }

// --- evaluates --------------------------------------------------------------

using text_fact = int (*)(char* buffer, size_t size);

// Runs one of the zt_os_ text functions into a local buffer and outputs the result. The length the
// function returns is ignored, so a text longer than 511 bytes is output cut, without an error.
void output_fact(zt_block* block, text_fact fact) {
    char text[FACT_SIZE] = "";
    fact(text, sizeof text);
    zt_block_set_output(block, 0, zt_value_text(text));
    block->dirty = 0;
}

void eval_name(zt_block* block, zt_runtime_context*) { output_fact(block, zt_os_name); }
void eval_distro(zt_block* block, zt_runtime_context*) { output_fact(block, zt_os_distro); }
void eval_version(zt_block* block, zt_runtime_context*) { output_fact(block, zt_os_version); }
void eval_arch(zt_block* block, zt_runtime_context*) { output_fact(block, zt_os_arch); }
void eval_hostname(zt_block* block, zt_runtime_context*) { output_fact(block, zt_os_hostname); }
void eval_user(zt_block* block, zt_runtime_context*) { output_fact(block, zt_os_user); }

void eval_home(zt_block* block, zt_runtime_context*) {
    // The environment comes first, so a changed HOME is respected; a variable that is set but
    // empty counts as not set.
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') home = zt_compat_getpwuid(zt_compat_getuid())->pw_dir;
    zt_block_set_output(block, 0, zt_value_text(home != nullptr ? home : ""));
    block->dirty = 0;
}

void eval_cwd(zt_block* block, zt_runtime_context*) {
    char folder[CWD_SIZE];
    // getcwd can fail, for instance when the path does not fit or the folder has been removed; the
    // buffer is then not usable as a text and is made empty.
    if (getcwd(folder, sizeof folder) == nullptr) folder[0] = '\0';
    zt_block_set_output(block, 0, zt_value_text(folder));
    block->dirty = 0;
}

void eval_cpus(zt_block* block, zt_runtime_context*) {
    zt_block_set_output(block, 0, zt_value_int(zt_os_cpus()));
    block->dirty = 0;
}

void eval_memory(zt_block* block, zt_runtime_context*) {
    zt_block_set_output(block, 0, zt_value_int(zt_os_memory_mb()));
    block->dirty = 0;
}

void eval_uptime(zt_block* block, zt_runtime_context*) {
    // The output is the count at the moment of evaluation and does not advance by itself
    // afterwards.
    zt_block_set_output(block, 0, zt_value_int(zt_os_uptime_s()));
    block->dirty = 0;
}

// True when the name is the system's, or the distribution text starts with it
// (ASCII letters without case); false for an empty name or a value that is
// not a text.
void eval_is(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const zt_value* value = zt_block_get_input(block, context, 0);
    bool yes = false;
    // The empty name has to be refused here, because starts_with_nocase would accept it against
    // any distribution.
    if (value->tag == ZT_TAG_TEXT && value->as.s != nullptr && value->as.s[0] != '\0') {
        const char* name = value->as.s;
        char distro[DISTRO_SIZE] = "";
        zt_os_distro(distro, sizeof distro);
        // The system name must match in full, while the distribution needs only its beginning, so
        // a name without the version number is enough. When no os-release file gives a name,
        // distro holds the system name itself, and then a beginning of that matches too.
        yes = equals_nocase(name, ZT_OS_SYSTEM_NAME) || starts_with_nocase(distro, name);
    }
    zt_block_set_output(block, 0, zt_value_int(yes ? 1 : 0));
}

const zt_port_spec TEXT_OUTPUTS[] = {{"texto", ZT_TAG_TEXT}};
const zt_port_spec NUMBER_OUTPUTS[] = {{"numero", ZT_TAG_INT}};
const zt_port_spec IS_INPUTS[] = {{"nome", ZT_TAG_TEXT}};
const zt_port_spec IS_OUTPUTS[] = {{"é?", ZT_TAG_INT}};

// Rows that only publish a fact leave out inputs, whose count is then 0. documented_name is the
// function that does the work: the exported zt_os_ function where there is one, otherwise the
// evaluate.
const zt_builtin_type TYPES[] = {
    {.name = "OS.Name", .outputs = TEXT_OUTPUTS, .output_count = 1, .evaluate = eval_name,
     .spec = "sistema operacional", .documented_name = "zt_os_name",
     .description = "Nome do sistema operacional (Linux, macOS, ...)"},
    {.name = "OS.Distro", .outputs = TEXT_OUTPUTS, .output_count = 1, .evaluate = eval_distro,
     .spec = "distribuição", .documented_name = "zt_os_distro",
     .description = "Distribuicao/versao do sistema (os-release)"},
    {.name = "OS.Version", .outputs = TEXT_OUTPUTS, .output_count = 1, .evaluate = eval_version,
     .spec = "versão do kernel", .documented_name = "zt_os_version", .description = "Versao do kernel"},
    {.name = "OS.Arch", .outputs = TEXT_OUTPUTS, .output_count = 1, .evaluate = eval_arch, .spec = "arquitetura",
     .documented_name = "zt_os_arch", .description = "Arquitetura do processador (x86_64, aarch64, ...)"},
    {.name = "OS.Hostname", .outputs = TEXT_OUTPUTS, .output_count = 1, .evaluate = eval_hostname,
     .spec = "nome do computador", .documented_name = "zt_os_hostname", .description = "Nome do computador na rede"},
    {.name = "OS.User", .outputs = TEXT_OUTPUTS, .output_count = 1, .evaluate = eval_user, .spec = "usuário",
     .documented_name = "zt_os_user", .description = "Usuario que esta rodando o programa"},
    {.name = "OS.Home", .outputs = TEXT_OUTPUTS, .output_count = 1, .evaluate = eval_home, .spec = "pasta pessoal",
     .documented_name = "eval_home", .description = "Pasta pessoal do usuario"},
    {.name = "OS.Cwd", .outputs = TEXT_OUTPUTS, .output_count = 1, .evaluate = eval_cwd, .spec = "pasta atual",
     .documented_name = "eval_cwd", .description = "Pasta de trabalho atual"},
    {.name = "OS.Cpus", .outputs = NUMBER_OUTPUTS, .output_count = 1, .evaluate = eval_cpus,
     .spec = "número de processadores", .documented_name = "zt_os_cpus",
     .description = "Quantos processadores (nucleos) estao ativos"},
    {.name = "OS.MemoryMB", .outputs = NUMBER_OUTPUTS, .output_count = 1, .evaluate = eval_memory,
     .spec = "memória total (MB)", .documented_name = "zt_os_memory_mb", .description = "Memoria RAM total, em MB"},
    {.name = "OS.UptimeS", .outputs = NUMBER_OUTPUTS, .output_count = 1, .evaluate = eval_uptime,
     .spec = "tempo ligado (segundos)", .documented_name = "zt_os_uptime_s",
     .description = "Ha quantos segundos o computador esta ligado"},
    {.name = "OS.Is", .inputs = IS_INPUTS, .input_count = 1, .outputs = IS_OUTPUTS, .output_count = 1,
     .evaluate = eval_is, .spec = "o sistema é %1?", .defaults = "Linux", .documented_name = "eval_is",
     .description = "Verdadeiro se o sistema (ou a distribuicao) tiver esse nome"},
};

}  // namespace

// A view of the static table, valid for the whole run.
std::span<const zt_builtin_type> zt_os_type_rows(void) { return TYPES; }

extern "C" {

int zt_os_name(char* buffer, size_t size) { return put(buffer, size, ZT_OS_SYSTEM_NAME); }

int zt_os_distro(char* buffer, size_t size) {
    return zt_os_distro_from(OS_RELEASE_FILES, static_cast<int>(std::size(OS_RELEASE_FILES)), buffer, size);
}

// Takes the first path that yields a name and falls back to the system name, so a null list, a
// count of 0 and null entries are all accepted. A file whose PRETTY_NAME is empty still ends the
// search, and the answer is then an empty text.
int zt_os_distro_from(const char* const* paths, int count, char* buffer, size_t size) {
    char value[LINE_SIZE];
    for (int i = 0; paths != nullptr && i < count; i++) {
        if (paths[i] != nullptr && pretty_name(paths[i], value)) return put(buffer, size, value);
    }
    return zt_os_name(buffer, size);
}

int zt_os_version(char* buffer, size_t size) {
    zt_compat_utsname record{};
    // A failed call gives an empty text and the length 0, not an error.
    return put(buffer, size, zt_compat_uname(&record) == 0 ? record.release : "");
}

int zt_os_arch(char* buffer, size_t size) {
    zt_compat_utsname record{};
    return put(buffer, size, zt_compat_uname(&record) == 0 ? record.machine : "");
}

int zt_os_hostname(char* buffer, size_t size) {
    char name[HOSTNAME_SIZE];
    if (zt_compat_gethostname(name, sizeof name) != 0) return put(buffer, size, "");
    // When a name is too long for the buffer, POSIX leaves open whether the cut copy is
    // terminated, so the last byte is set here before put measures the text.
    name[sizeof name - 1] = '\0';
    return put(buffer, size, name);
}

int zt_os_user(char* buffer, size_t size) {
    const zt_compat_passwd* record = zt_compat_getpwuid(zt_compat_getuid());
    // The account record of the real or effective id given by the platform layer comes before the
    // environment, the reverse of eval_home. USER is asked only when there is no record or its
    // name is empty.
    if (record != nullptr && record->pw_name[0] != '\0') return put(buffer, size, record->pw_name);
    return put(buffer, size, std::getenv("USER"));
}

long zt_os_cpus(void) {
    const long n = zt_compat_sysconf(ZT_COMPAT_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 when the count is not known. At least 1 is returned, so callers may
    // divide by the result.
    return n < 1 ? 1 : n;
}

int64_t zt_os_memory_mb(void) {
    const long pages = zt_compat_sysconf(ZT_COMPAT_SC_PHYS_PAGES);
    const long page_size = zt_compat_sysconf(ZT_COMPAT_SC_PAGESIZE);
    // Must come before the casts: a -1 from sysconf would turn into a huge unsigned number.
    // Unknown memory is reported as 0.
    if (pages <= 0 || page_size <= 0) return 0;
    // The product is taken first and then shifted by 20 bits, which divides by 1048576 and rounds
    // down. For example, 2097152 pages of 4096 bytes are 8589934592 bytes, or 8192 MB.
    return static_cast<int64_t>(static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) >> 20);
}

int64_t zt_os_uptime_s(void) { return zt_os_uptime_from(UPTIME_FILE); }

int64_t zt_os_uptime_from(const char* path) {
    FILE* file = zt_compat_open_regular_mode(path, "r", nullptr, 0);
    if (file == nullptr) return 0;
    double seconds = 0.0;
    // Only the first number is read; /proc/uptime has a second one after it that plays no part
    // here.
    const bool read = std::fscanf(file, "%lf", &seconds) == 1;
    zt_compat_fclose(file);
    // Written as a negated >= so that a NaN, which scanf can read, is refused along with negative
    // numbers. INT64_MAX becomes 2^63 as a double, so the last test refuses every value too large
    // for the conversion below, infinity included.
    if (!read || !(seconds >= 0.0) || seconds >= static_cast<double>(INT64_MAX)) return 0;
    // Drops the fraction, so 350.97 seconds count as 350.
    return static_cast<int64_t>(seconds);
}

const zt_library_descriptor* zt_os_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_os_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    // The result of the init is whether the types could be added; the two steps before it report
    // nothing.
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace
