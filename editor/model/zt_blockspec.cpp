// The built-in block spec table and its lookup.
//
// The table follows the category lists in order. No library defines a type
// "Stage.ImageByNumber", so it has no row: a row for it would let a label
// name a block type that cannot be created.
//
// Each label is written in one place. The rows of the editor's port blocks
// carry their texts here; every other row names a type whose library writes its
// label and defaults in its own type rows, and the table shows those texts.
#include "zt_blockspec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <span>

#include "zt_appearance.h"
#include "zt_base64.h"
#include "zt_bmp.h"
#include "zt_builtin.h"
#include "zt_control.h"
#include "zt_curves.h"
#include "zt_errors.h"
#include "zt_events.h"
#include "zt_fs.h"
#include "zt_image_library.h"
#include "zt_input.h"
#include "zt_number.h"
#include "zt_operators.h"
#include "zt_os.h"
#include "zt_pen.h"
#include "zt_png.h"
#include "zt_ppm.h"
#include "zt_string.h"
#include "zt_svg.h"
#include "zt_type.h"
#include "zt_variables.h"
#include "zt_vector.h"
#include "zt_vg.h"

namespace {

// A row whose label and defaults its library's type rows write.
constexpr zt_block_spec_row library_row(const char* type_id) { return {type_id, nullptr, nullptr}; }

// A row's position here is its row number: BY_ID stores these numbers and table() fills its array
// at the same indexes, so both follow when a row is added or moved. Each type id must be non-null,
// because id_less reads it, and should appear once: the sort is not stable, so with two equal ids
// nothing fixes which row a lookup would find.
constexpr zt_block_spec_row SOURCE[] = {
    library_row("Events.WhenRun"),
    library_row("Control.Repeat"),
    library_row("Control.Forever"),
    library_row("Control.RepeatUntil"),
    library_row("Control.If"),
    library_row("Control.IfElse"),
    library_row("Input.MouseX"),
    library_row("Input.MouseY"),
    library_row("Input.MouseDown"),
    library_row("Input.MouseRight"),
    library_row("Input.MouseOver"),
    library_row("Input.Wheel"),
    library_row("Input.KeyPressed"),
    library_row("Input.LastKey"),
    library_row("Input.Touching"),
    library_row("Input.TouchCount"),
    library_row("Input.TouchX"),
    library_row("Input.TouchY"),
    library_row("Input.HasAccel"),
    library_row("Input.Accel"),
    library_row("Input.HasGyro"),
    library_row("Input.Gyro"),
    library_row("Input.Timer"),
    library_row("Input.ResetTimer"),
    library_row("Errors.TryCatch"),
    library_row("Errors.Try"),
    library_row("Errors.Raise"),
    library_row("Errors.Caught"),
    library_row("Errors.Attempt"),
    library_row("Errors.Ok"),
    library_row("Errors.Err"),
    library_row("Errors.IsOk"),
    library_row("Errors.IsErr"),
    library_row("Errors.UnwrapOr"),
    library_row("Errors.Unwrap"),
    library_row("Errors.Message"),
    library_row("Operators.Lt"),
    library_row("Operators.Eq"),
    library_row("Operators.Gt"),
    library_row("Operators.And"),
    library_row("Operators.Or"),
    library_row("Operators.Not"),
    library_row("Operators.Random"),
    library_row("Math.Add"),
    library_row("Math.Sub"),
    library_row("Math.Mul"),
    library_row("Math.Div"),
    library_row("Math.Mod"),
    library_row("Math.Abs"),
    library_row("Math.Max"),
    library_row("Math.Min"),
    library_row("Text.Concat"),
    library_row("Text.Length"),
    library_row("Literal.Text"),
    library_row("Variables.Set"),
    library_row("Variables.Change"),
    library_row("Variables.Get"),
    library_row("Variables.DeclareLocal"),
    library_row("Variables.DeclareGlobal"),
    library_row("Variables.Delete"),
    library_row("IO.Print"),
    library_row("IO.PrintInt"),
    {"Port.Define", "defina %1", "meu bloco"},
    {"Port.In", "parâmetro %1", "x"},
    {"Port.Out", "devolva %1 = %2", "resultado|"},
    library_row("Stage.Clear"),
    library_row("Stage.Background"),
    library_row("Stage.PenColor"),
    library_row("Stage.PenSize"),
    library_row("Stage.Line"),
    library_row("Stage.Rect"),
    library_row("Stage.Circle"),
    library_row("Stage.Draw"),
    library_row("Stage.ImageByName"),
    library_row("Stage.Text"),
    library_row("FS.ReadText"),
    library_row("FS.ListDir"),
    library_row("FS.ListCount"),
    library_row("FS.ListItem"),
    library_row("FS.IsFile"),
    library_row("FS.IsDir"),
    library_row("FS.Exists"),
    library_row("FS.OpenWrite"),
    library_row("OS.Name"),
    library_row("OS.Distro"),
    library_row("OS.Version"),
    library_row("OS.Arch"),
    library_row("OS.Hostname"),
    library_row("OS.User"),
    library_row("OS.Home"),
    library_row("OS.Cwd"),
    library_row("OS.Cpus"),
    library_row("OS.MemoryMB"),
    library_row("OS.UptimeS"),
    library_row("OS.Is"),
    library_row("Number.Div"),
    library_row("Number.Pow"),
    library_row("Number.Sqrt"),
    library_row("Number.Round"),
    library_row("Number.Floor"),
    library_row("Number.Ceil"),
    library_row("Number.RoundTo"),
    library_row("Number.Sin"),
    library_row("Number.Cos"),
    library_row("Number.Tan"),
    library_row("Number.Asin"),
    library_row("Number.Acos"),
    library_row("Number.Atan"),
    library_row("Number.Log10"),
    library_row("Number.Ln"),
    library_row("Number.Exp"),
    library_row("Number.Pi"),
    library_row("Number.Random"),
    library_row("Number.Clamp"),
    library_row("Number.Format"),
    library_row("Number.IsEven"),
    library_row("Number.IsPrime"),
    library_row("Number.IsInteger"),
    library_row("Number.From"),
    library_row("Number.ToBase"),
    library_row("Number.FromBase"),
    library_row("String.Upper"),
    library_row("String.Lower"),
    library_row("String.Sub"),
    library_row("String.Letter"),
    library_row("String.Length"),
    library_row("String.Find"),
    library_row("String.Replace"),
    library_row("String.Trim"),
    library_row("String.Repeat"),
    library_row("String.Reverse"),
    library_row("String.Split"),
    library_row("String.Contains"),
    library_row("String.StartsWith"),
    library_row("String.EndsWith"),
    library_row("String.IsNumber"),
    library_row("String.IsEmpty"),
    library_row("String.From"),
    library_row("String.Code"),
    library_row("String.FromCode"),
    library_row("List.From"),
    library_row("List.Empty"),
    library_row("List.Of"),
    library_row("List.Range"),
    library_row("List.Add"),
    library_row("List.Insert"),
    library_row("List.Remove"),
    library_row("List.Replace"),
    library_row("List.Item"),
    library_row("List.Length"),
    library_row("List.IndexOf"),
    library_row("List.Contains"),
    library_row("List.Slice"),
    library_row("List.Reverse"),
    library_row("List.Sort"),
    library_row("List.Join"),
    library_row("List.Sum"),
    library_row("List.Var"),
    library_row("List.Push"),
    library_row("List.DeleteAt"),
    library_row("List.Clear"),
    library_row("List.InsertAt"),
    library_row("List.SetAt"),
    library_row("List.Assign"),
    library_row("Curves.Line"),
    library_row("Curves.Bezier"),
    library_row("Curves.Quadratic"),
    library_row("Curves.Arc"),
    library_row("Curves.Circle"),
    library_row("Curves.Count"),
    library_row("Curves.PointX"),
    library_row("Curves.PointY"),
    library_row("Base64.Encode"),
    library_row("Base64.Decode"),
    library_row("PPM.Load"),
    library_row("PPM.Save"),
    library_row("PPM.New"),
    library_row("PPM.Width"),
    library_row("PPM.Height"),
    library_row("PPM.SetPixel"),
    library_row("PPM.GetPixel"),
    library_row("BMP.Load"),
    library_row("BMP.Save"),
    library_row("PNG.Load"),
    library_row("PNG.Save"),
    library_row("Image.New"),
    library_row("Image.Width"),
    library_row("Image.Height"),
    library_row("Image.GetPixel"),
    library_row("Image.SetPixel"),
    library_row("Image.Fill"),
    library_row("Image.Clone"),
    library_row("Image.Crop"),
    library_row("Image.Scale"),
    library_row("Image.Load"),
    library_row("Image.Save"),
    library_row("Image.ToList"),
    library_row("Image.FromList"),
    library_row("Image.Gray"),
    library_row("Image.ToText"),
    library_row("VG.New"),
    library_row("VG.Line"),
    library_row("VG.Rect"),
    library_row("VG.Circle"),
    library_row("VG.Polygon"),
    library_row("VG.Render"),
    library_row("SVG.Parse"),
    library_row("SVG.Render"),
    library_row("SVG.Load"),
};
// Derived from the array, so a new row resizes BY_ID and the built table by itself. Row numbers
// are stored as short in BY_ID, which bounds the table at 32767 rows or so.
constexpr int ROWS = static_cast<int>(std::size(SOURCE));

// Strict byte order, usable in constant evaluation where std::strcmp is not. The sort of BY_ID and
// the search in zt_palette_spec_of must share this one order, or the binary search would miss rows
// that exist. A prefix comes first: "Errors.Try" against "Errors.TryCatch" stops at the terminator
// against 'C', and 0 is less than 67.
constexpr bool id_less(const char* a, const char* b) {
    // Stops at the first difference or at the end of a. When b ends first its terminator differs
    // from *a, so neither string is read past its end.
    while (*a != '\0' && *a == *b) {
        a++;
        b++;
    }
    // Compared as unsigned so that bytes above 127 sort after ASCII whether or not plain char is
    // signed. Equal strings reach 0 < 0 and give false, as std::sort requires.
    return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}

// Row numbers ordered by type id, so a lookup is a binary search.
constexpr auto BY_ID = [] {
    std::array<short, ROWS> order{};
    // Starts as the identity, row i at place i; the sort then moves only these numbers and leaves
    // SOURCE in its public order.
    for (int i = 0; i < ROWS; i++) order[i] = static_cast<short>(i);
    // Upper case sorts before lower case in this order, so the result begins with the rows of
    // BMP.Load and BMP.Save, ahead of Base64.Decode ('M' is 77, 'a' is 97).
    std::sort(order.begin(), order.end(), [](short a, short b) { return id_less(SOURCE[a].type_id, SOURCE[b].type_id); });
    return order;
}();

using type_rows_fn = std::span<const zt_builtin_type> (*)(void);

// The libraries that write the labels of their own table rows.
constexpr type_rows_fn LABEL_LIBRARIES[] = {
    zt_events_type_rows, zt_control_type_rows, zt_input_type_rows, zt_errors_type_rows, zt_operators_type_rows,
    zt_number_type_rows, zt_string_type_rows, zt_variables_type_rows, zt_vector_type_rows, zt_appearance_type_rows,
    zt_pen_type_rows, zt_fs_type_rows, zt_os_type_rows, zt_curves_type_rows, zt_base64_type_rows, zt_ppm_type_rows,
    zt_bmp_type_rows, zt_png_type_rows, zt_image_type_rows, zt_vg_type_rows, zt_svg_type_rows,
};

// The library row that defines the type, or NULL.
const zt_builtin_type* library_row_of(const char* type_id) {
    // A plain linear scan is enough because only the one-time build in table() comes here; later
    // lookups go through BY_ID. Should two libraries define the same name, the one listed earlier
    // in LABEL_LIBRARIES wins.
    for (type_rows_fn rows_of : LABEL_LIBRARIES) {
        // The span is a temporary, but the row is a reference into the library's own storage, so
        // the address returned below does not depend on the span. That storage has to last as long
        // as the table, which keeps pointers to its texts.
        for (const zt_builtin_type& row : rows_of()) {
            // Rows without a name are passed over, since strcmp needs two real strings.
            if (row.name != nullptr && std::strcmp(row.name, type_id) == 0) return &row;
        }
    }
    return nullptr;
}

// The table: the source rows, with the texts of the library-written ones taken
// from their libraries' rows (the same texts, not copies). Built once.
const std::array<zt_block_spec_row, ROWS>& table() {
    // Initialised by the first call, at run time because the library functions have to be called;
    // C++ makes that initialisation happen once even with concurrent first calls. Every caller
    // then gets the same array, so pointers to its rows stay valid between calls.
    static const auto rows = [] {
        std::array<zt_block_spec_row, ROWS> out{};
        for (int i = 0; i < ROWS; i++) {
            out[i] = SOURCE[i];
            // A row that brings its own spec, as the Port rows do, keeps both texts from SOURCE.
            // The test looks at spec alone, so defaults written without a spec would be replaced
            // by the library's.
            if (out[i].spec != nullptr) continue;
            // When no library has the type, the row keeps its place with null texts, so the
            // indexes still agree with SOURCE and BY_ID.
            if (const zt_builtin_type* row = library_row_of(out[i].type_id)) {
                out[i].spec = row->spec;
                out[i].defaults = row->defaults;
            }
        }
        return out;
    }();
    return rows;
}

// The row lent out for a type that carries its own spec.
zt_block_spec_row g_scratch_row{};

}  // namespace

extern "C" {

const zt_block_spec_row* zt_blockspec_table(void) { return table().data(); }

// A compile-time constant, so asking for the count does not build the table.
int zt_blockspec_row_count(void) { return ROWS; }

// A name found in the table wins even when the type carries a spec of its own. The two results
// live differently: a table row stays as it is, while the scratch row changes with a later call
// for another type, so take what is needed from it before asking again.
const zt_block_spec_row* zt_palette_spec_of(const zt_block_type* type) {
    if (type == nullptr) return nullptr;
    if (type->name != nullptr) {
        const char* name = type->name;
        // Finds the first row whose id is not less than the name. That may be a different id:
        // "Errors.Tr" lands on "Errors.Try", which is why equality is checked afterwards.
        auto at = std::lower_bound(BY_ID.begin(), BY_ID.end(), name,
                                   [](short row, const char* id) { return id_less(SOURCE[row].type_id, id); });
        // The end check must come first, as a name beyond every id leaves nothing to dereference.
        // The number found indexes SOURCE and table() alike, but the row returned is from table(),
        // where the library texts are filled in.
        if (at != BY_ID.end() && std::strcmp(SOURCE[*at].type_id, name) == 0) return &table()[*at];
    }
    // Reached by unnamed types as well as by names not in the table.
    if (type->spec == nullptr) return nullptr;
    // Only the three pointers are copied, so the row is usable no longer than the type's own
    // strings; type_id is null for an unnamed type.
    g_scratch_row = zt_block_spec_row{type->name, type->spec, type->defaults};
    return &g_scratch_row;
}

}  // extern "C"
