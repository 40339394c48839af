// The libraries the program registers at start, in the program's order, for
// tests that need the whole set as the program has it.
#pragma once

#include <array>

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

// Gathers one descriptor pointer for each library into a fixed array, so a test can walk the whole
// set and register it in one loop. The position in the array is the order of registration, with
// events first and editor last, so a new library has to go where the program puts it and not
// simply at the end. The array holds pointers and is returned by value.
inline std::array<const zt_library_descriptor*, 35> program_libraries() {
    // The size 35 in the return type has to change together with this list. One entry too many
    // does not compile, but one too few does, and leaves a null pointer in the last place.
    return {zt_events_descriptor(), zt_control_descriptor(), zt_errors_descriptor(), zt_input_descriptor(),
            zt_operators_descriptor(), zt_number_descriptor(), zt_string_descriptor(), zt_variables_descriptor(),
            zt_vector_descriptor(), zt_appearance_descriptor(), zt_ppm_descriptor(), zt_bmp_descriptor(),
            zt_png_descriptor(), zt_image_descriptor(), zt_pen_descriptor(), zt_fs_descriptor(), zt_os_descriptor(),
            zt_socket_descriptor(), zt_ssl_descriptor(), zt_http_descriptor(), zt_archive_descriptor(),
            zt_tensor_descriptor(), zt_ai_descriptor(), zt_plot_descriptor(), zt_3d_descriptor(),
            zt_shader_descriptor(), zt_base64_descriptor(), zt_curves_descriptor(), zt_vg_descriptor(),
            zt_svg_descriptor(), zt_regex_descriptor(), zt_markdown_descriptor(), zt_opentype_descriptor(),
            zt_gfx_descriptor(), zt_editor_descriptor()};
}
