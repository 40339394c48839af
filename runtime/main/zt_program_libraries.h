// The libraries the program carries and registers at start, in the program's
// order: main registers them from this list, and tests that need the whole set
// as the program has it walk the same list.
#pragma once

#include "zt_3d.h"
#include "zt_ai.h"
#include "zt_appearance.h"
#include "zt_archive.h"
#include "zt_base64.h"
#include "zt_bmp.h"
#include "zt_control.h"
#include "zt_curves.h"
#include "zt_editor_library.h"
#include "zt_errors.h"
#include "zt_events.h"
#include "zt_fs.h"
#include "zt_gfx.h"
#include "zt_http.h"
#include "zt_image_library.h"
#include "zt_input.h"
#include "zt_library.h"
#include "zt_markdown.h"
#include "zt_number.h"
#include "zt_opentype.h"
#include "zt_operators.h"
#include "zt_os.h"
#include "zt_pen.h"
#include "zt_plot.h"
#include "zt_png.h"
#include "zt_ppm.h"
#include "zt_regex.h"
#include "zt_shader.h"
#include "zt_socket.h"
#include "zt_ssl.h"
#include "zt_string.h"
#include "zt_svg.h"
#include "zt_tensor.h"
#include "zt_variables.h"
#include "zt_vector.h"
#include "zt_vg.h"

using zt_descriptor_getter = const zt_library_descriptor* (*)(void);

// One library of the program. With a module id, a module of that id that the
// loader finds is registered in the built-in's place; without one (NULL) the
// built-in is always registered.
struct zt_program_library {
    const char* module_id;
    zt_descriptor_getter descriptor;
};

inline constexpr zt_program_library ZT_PROGRAM_LIBRARIES[] = {
    // Module first.
    {"zentro-events", zt_events_descriptor},
    {"zentro-control", zt_control_descriptor},
    {"zentro-errors", zt_errors_descriptor},
    {"zentro-input", zt_input_descriptor},
    {"zentro-operators", zt_operators_descriptor},
    {"zentro-number", zt_number_descriptor},
    {"zentro-string", zt_string_descriptor},
    {"zentro-variables", zt_variables_descriptor},
    {"zentro-vector", zt_vector_descriptor},
    {"zentro-appearance", zt_appearance_descriptor},
    {"zentro-ppm", zt_ppm_descriptor},
    {"zentro-bmp", zt_bmp_descriptor},
    {"zentro-png", zt_png_descriptor},
    {"zentro-image", zt_image_descriptor},
    {"zentro-pen", zt_pen_descriptor},
    {"zentro-fs", zt_fs_descriptor},
    {"zentro-os", zt_os_descriptor},
    {"zentro-socket", zt_socket_descriptor},
    {"zentro-ssl", zt_ssl_descriptor},
    {"zentro-http", zt_http_descriptor},
    {"zentro-archive", zt_archive_descriptor},
    {"zentro-tensor", zt_tensor_descriptor},
    {"zentro-ai", zt_ai_descriptor},
    {"zentro-plot", zt_plot_descriptor},
    {"zentro-3d", zt_3d_descriptor},
    {"zentro-shader", zt_shader_descriptor},
    // Built in, always.
    {nullptr, zt_base64_descriptor},
    {nullptr, zt_curves_descriptor},
    {nullptr, zt_vg_descriptor},
    {nullptr, zt_svg_descriptor},
    {nullptr, zt_regex_descriptor},
    {nullptr, zt_markdown_descriptor},
    {nullptr, zt_opentype_descriptor},
    {nullptr, zt_gfx_descriptor},
    {nullptr, zt_editor_descriptor},
};
