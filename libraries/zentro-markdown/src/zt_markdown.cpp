// The "zentro-markdown" block library: the three converters that walk the
// reader's block list (HTML, the library's XML vocabulary, an SVG page of text
// lines), then the blocks. The reader and the inline formatter live in
// zt_markdown_reader.cpp.
//
//   1. HTML
//   2. XML
//   3. SVG page
//   4. Blocks
#include "zt_markdown.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_park.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_value.h"
#include "zt_work.h"

namespace {

// Defined below.
bool zt_markdown_init(zt_runtime_context* runtime, zt_library* library);

constexpr const char* SOURCE = "libraries/zentro-markdown/src/zt_markdown.cpp";
// The mode numbers are a contract with zt_markdown_inline, which writes XML tags for 1 and HTML
// tags for any other value. The reader file keeps its own MODE_XML, so a change here must be made
// there too.
constexpr int MODE_HTML = 0;
constexpr int MODE_XML = 1;

constexpr int DEFAULT_PAGE_WIDTH = 640;
// Zero and negative widths fall under this limit as well. At the smallest width kept, 80, a rule
// still runs from x 16 to x 64, so its two ends never cross.
constexpr int MIN_PAGE_WIDTH = 80;
constexpr int DEFAULT_FONT_SIZE = 16;
constexpr int MIN_FONT_SIZE = 6;
constexpr int PAGE_MARGIN = 16;  // left margin, top and bottom padding
constexpr int BULLET_X = 28;

// The last conversion's failure; emptied when a conversion starts.
char g_error[ZT_MARKDOWN_ERROR_SIZE];

// A text's bytes; the empty text for a block text that could not be stored.
const char* text_of(const zt_markdown_block& block) { return block.text != nullptr ? block.text : ""; }

// Both forms of "no language" occur: NULL when the copy failed or the block is not code, and ""
// for a fence without a name or one that was never closed.
bool has_language(const zt_markdown_block& block) { return block.language != nullptr && block.language[0] != '\0'; }

void put(zt_markdown_text* out, const char* text) { zt_markdown_append(out, text, std::strlen(text)); }

// The attribute lets the compiler check the arguments against the format; 2 and 3 are the 1-based
// positions of the format and of the first variable argument.
void putf(zt_markdown_text* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Meant for short markup with numbers in it: what is formatted here is cut at 255 bytes. Text from
// the document goes through the inline formatter or the escaping functions, which have no such
// limit.
void putf(zt_markdown_text* out, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n <= 0) return;
    // vsnprintf returns the length the whole result would have had, not what it stored. A result
    // of 300 bytes gives n = 300 while the buffer holds 255 and the NUL, so the length is capped
    // before the copy.
    const size_t length = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
    zt_markdown_append(out, buffer, length);
}

void escape(zt_markdown_text* out, const char* text) { zt_markdown_escape(out, text, std::strlen(text)); }

// Whether a writer at block i of a long page, run on a worker, is to leave
// early because the work is to stop (asked every 1024 blocks).
bool stop_asked(size_t i) { return i % 1024 == 1023 && zt_work_cancelled(); }


// ---------------------------------------------------------------------------
// 1. HTML
// ---------------------------------------------------------------------------

enum class open_list { none, unordered, ordered };

// Resets the state after writing the end tag, so calling it again, or with no list open, writes
// nothing. That lets write_html call it before each block that is not a list item.
void close_html_list(zt_markdown_text* out, open_list& open) {
    if (open == open_list::unordered) put(out, "</ul>\n");
    if (open == open_list::ordered) put(out, "</ol>\n");
    open = open_list::none;
}

// The block list is flat, so the list tags are worked out here from neighbouring items: `open`
// remembers which list element is still unclosed between one block and the next.
void write_html(zt_markdown_text* out, const zt_markdown_block_list& list) {
    open_list open = open_list::none;
    for (size_t i = 0; i < list.count; i++) {
        if (stop_asked(i)) break;
        const zt_markdown_block& block = list.blocks[i];
        const char* text = text_of(block);
        if (block.kind == ZT_MD_LIST_ITEM) {
            const open_list own = block.ordered ? open_list::ordered : open_list::unordered;
            // A change between numbered and plain items ends one list and starts another: "1. a"
            // followed by "- b" gives an <ol> and then a <ul>. Blank lines make no block in the
            // reader, so items separated by them stay in the same list.
            if (open != own) {
                close_html_list(out, open);
                put(out, own == open_list::ordered ? "<ol>\n" : "<ul>\n");
                open = own;
            }
            put(out, "<li>");
            zt_markdown_inline(out, text, MODE_HTML);
            put(out, "</li>\n");
            continue;
        }
        // Must come before the block's own markup, or a heading after a list would land inside the
        // list element.
        close_html_list(out, open);
        switch (block.kind) {
            case ZT_MD_HEADING:
                // The reader accepts one to six hashes, which keeps the tag within h1 to h6.
                putf(out, "<h%d>", block.level);
                zt_markdown_inline(out, text, MODE_HTML);
                putf(out, "</h%d>\n", block.level);
                break;
            case ZT_MD_PARAGRAPH:
                put(out, "<p>");
                zt_markdown_inline(out, text, MODE_HTML);
                put(out, "</p>\n");
                break;
            case ZT_MD_QUOTE:
                put(out, "<blockquote>");
                zt_markdown_inline(out, text, MODE_HTML);
                put(out, "</blockquote>\n");
                break;
            case ZT_MD_RULE: put(out, "<hr>\n"); break;
            case ZT_MD_CODE:
                put(out, "<pre><code");
                if (has_language(block)) {
                    put(out, " class=\"language-");
                    // The language is whatever followed the opening fence in the document; a
                    // double quote left as it is would end the attribute too soon.
                    escape(out, block.language);
                    put(out, "\"");
                }
                put(out, ">");
                // Code is only escaped, not sent through the inline formatter, so asterisks and
                // brackets in it stay literal.
                escape(out, text);
                put(out, "</code></pre>\n");
                break;
            default: break;
        }
    }
    // Closes a list that runs to the end of the document, and also one left open when the loop
    // stopped early.
    close_html_list(out, open);
}

// ---------------------------------------------------------------------------
// 2. XML
// ---------------------------------------------------------------------------

void write_xml(zt_markdown_text* out, const zt_markdown_block_list& list) {
    put(out, "<markdown>\n");
    // A flag is enough here, where the HTML writer needs three states, because a change between
    // numbered and plain items does not split the list.
    bool list_open = false;
    for (size_t i = 0; i < list.count; i++) {
        if (stop_asked(i)) break;
        const zt_markdown_block& block = list.blocks[i];
        const char* text = text_of(block);
        // Runs ahead of the switch so that the closing tag precedes the next block's markup.
        if (block.kind != ZT_MD_LIST_ITEM && list_open) {
            put(out, "</list>\n");
            list_open = false;
        }
        switch (block.kind) {
            case ZT_MD_LIST_ITEM:
                // The first item of a run decides the list's kind for the run.
                if (!list_open) {
                    putf(out, "<list ordered=\"%s\">\n", block.ordered ? "true" : "false");
                    list_open = true;
                }
                put(out, "<item>");
                zt_markdown_inline(out, text, MODE_XML);
                put(out, "</item>\n");
                break;
            case ZT_MD_HEADING:
                putf(out, "<heading level=\"%d\">", block.level);
                zt_markdown_inline(out, text, MODE_XML);
                put(out, "</heading>\n");
                break;
            case ZT_MD_PARAGRAPH:
                put(out, "<paragraph>");
                zt_markdown_inline(out, text, MODE_XML);
                put(out, "</paragraph>\n");
                break;
            case ZT_MD_QUOTE:
                put(out, "<quote>");
                zt_markdown_inline(out, text, MODE_XML);
                put(out, "</quote>\n");
                break;
            case ZT_MD_RULE: put(out, "<rule/>\n"); break;
            case ZT_MD_CODE:
                put(out, "<code");
                if (has_language(block)) {
                    put(out, " lang=\"");
                    escape(out, block.language);
                    put(out, "\"");
                }
                put(out, ">");
                escape(out, text);
                put(out, "</code>\n");
                break;
            default: break;
        }
    }
    if (list_open) put(out, "</list>\n");
    // The root element is written even without blocks: an empty document gives "<markdown>", a
    // line end and "</markdown>".
    put(out, "</markdown>");
}

// ---------------------------------------------------------------------------
// 3. SVG page
// ---------------------------------------------------------------------------

// Positions are kept in 64 bits so that a long document or a large font
// cannot overflow them.
struct svg_layout {
    long long width;   // W
    long long font;    // F
    long long step;    // L = F * 1.5, truncated
    long long y;       // the current baseline
};

// The block's text without asterisks and backquotes, escaped.
void svg_text(zt_markdown_text* out, const char* text) {
    const char* run = text;
    for (const char* p = text;; p++) {
        const char c = *p;
        if (c != '\0' && c != '*' && c != '`') continue;
        zt_markdown_escape(out, run, static_cast<size_t>(p - run));
        if (c == '\0') break;
        run = p + 1;
    }
}

// Writes one block at the current baseline and then moves page.y to the baseline of the next, so
// blocks must be passed in document order with the same layout.
void write_svg_block(zt_markdown_text* out, svg_layout& page, const zt_markdown_block& block) {
    const long long F = page.font;
    if (block.kind == ZT_MD_RULE) {
        // Lifts the line half a font size above the baseline, where the middle of a text line
        // would be: baseline 32 with font 16 draws it at 24. A rule then takes only half a step,
        // 12 instead of 24.
        const long long y = page.y - F / 2;
        putf(out, "  <line x1=\"%d\" y1=\"%lld\" x2=\"%lld\" y2=\"%lld\" stroke=\"#cccccc\" stroke-width=\"1\"/>\n",
             PAGE_MARGIN, y, page.width - PAGE_MARGIN, y);
        page.y += page.step / 2;
        return;
    }
    long long x = PAGE_MARGIN;
    long long size = F;
    const char* family = "sans-serif";
    // Only the hex digits, since the format below supplies the "#".
    const char* fill = "111111";
    // Each style starts with a space because it is printed directly after the closing quote of
    // font-size; an empty one leaves no gap.
    const char* style = "";
    switch (block.kind) {
        case ZT_MD_HEADING:
            // Each level up adds 4 to the size: with font 16, level 6 gives 20 and level 1 gives
            // 40.
            size = F + (7 - block.level) * 4;
            if (size < F) size = F;
            style = " font-weight=\"bold\"";
            // Moves the baseline down before drawing, to make room for the taller letters. With
            // font 16 a level 1 heading drops by 12 here and then advances by 24 + 24 = 48 below,
            // so 60 in all.
            page.y += (size - F) / 2;
            break;
        case ZT_MD_LIST_ITEM:
            x = 42;
            putf(out, "  <circle cx=\"%d\" cy=\"%lld\" r=\"%lld\" fill=\"#555555\"/>\n", BULLET_X, page.y - F / 3,
                 F / 5 + 1);
            break;
        case ZT_MD_CODE:
            x = 30;
            family = "monospace";
            fill = "333333";
            break;
        case ZT_MD_QUOTE:
            x = 30;
            style = " font-style=\"italic\"";
            fill = "666666";
            break;
        default: break;
    }
    // Family, style and fill are literals chosen above, so they need no escaping and the line
    // stays well within putf's buffer.
    putf(out, "  <text x=\"%lld\" y=\"%lld\" font-family=\"%s\" font-size=\"%lld\"%s fill=\"#%s\">", x, page.y, family,
         size, style, fill);
    // Prints the number written in the source instead of counting items, so a list starting at
    // "7." shows 7.
    if (block.kind == ZT_MD_LIST_ITEM && block.ordered) putf(out, "%d. ", block.number);
    svg_text(out, text_of(block));
    put(out, "</text>\n");
    page.y += page.step + (size > F ? size - F : 0);
}

// The conversions, which touch no shared state (a worker may run them): the
// converted text (malloc'ed; NULL is the empty text), or failed when the block
// list could not be made.
struct converted {
    char* text;
    // Kept apart from the text because a NULL text is also the valid result of an HTML conversion
    // with no blocks.
    bool failed;
};

converted html_of(const char* text) {
    zt_markdown_block_list* list = zt_markdown_parse_blocks(text);
    if (list == nullptr) return {nullptr, true};
    zt_markdown_text out{};
    write_html(&out, *list);
    // The list can go before the result is used, since the writers copy what they need into `out`.
    zt_markdown_blocks_free(list);
    return {out.text, false};
}

converted xml_of(const char* text) {
    zt_markdown_block_list* list = zt_markdown_parse_blocks(text);
    if (list == nullptr) return {nullptr, true};
    zt_markdown_text out{};
    write_xml(&out, *list);
    zt_markdown_blocks_free(list);
    return {out.text, false};
}

converted svg_of(const char* text, int page_width, int font_size) {
    zt_markdown_block_list* list = zt_markdown_parse_blocks(text);
    if (list == nullptr) return {nullptr, true};
    if (page_width < MIN_PAGE_WIDTH) page_width = DEFAULT_PAGE_WIDTH;
    if (font_size < MIN_FONT_SIZE) font_size = DEFAULT_FONT_SIZE;
    // With font 16 the step is 24 and the first baseline is 32, one font size below the top
    // padding. The 3LL makes the product 64 bits wide before it can overflow an int.
    svg_layout page = {page_width, font_size, font_size * 3LL / 2, font_size + static_cast<long long>(PAGE_MARGIN)};
    // The blocks are drawn into a buffer of their own because the opening tag needs the page
    // height, which is known only after the last block has moved page.y.
    zt_markdown_text lines{};
    for (size_t i = 0; i < list->count && !stop_asked(i); i++) write_svg_block(&lines, page, list->blocks[i]);
    zt_markdown_blocks_free(list);

    zt_markdown_text out{};
    // page.y is already the baseline after the last block: one paragraph at font 16 moves it from
    // 32 to 56, which makes a page 72 high.
    const long long height = page.y + PAGE_MARGIN;
    putf(&out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%lld\" height=\"%lld\" viewBox=\"0 0 %lld %lld\">\n",
         page.width, height, page.width, height);
    put(&out, "  <rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n");
    if (lines.text != nullptr) zt_markdown_append(&out, lines.text, lines.length);
    std::free(lines.text);
    put(&out, "</svg>");
    return {out.text, false};
}

// Fixes the width and the font so that the SVG conversion has the one-argument signature that
// `converter` requires.
converted svg_default_of(const char* text) { return svg_of(text, DEFAULT_PAGE_WIDTH, DEFAULT_FONT_SIZE); }

// A conversion's text for the library's callers, after clearing the error
// text; NULL with "sem memoria" when it failed.
char* reported(converted result) {
    g_error[0] = '\0';
    if (result.failed) std::snprintf(g_error, sizeof g_error, "%s", "sem memoria");
    return result.text;
}

}  // namespace

// ---------------------------------------------------------------------------
// 4. Blocks
// ---------------------------------------------------------------------------

namespace {

// Needs the address of zt_markdown_init, which is why that function is declared at the top and
// defined at the end.
const zt_library_descriptor DESCRIPTOR = {"zentro-markdown", "1.0.0", zt_markdown_init, nullptr};

const zt_category_record CATEGORY = zt_builtin_category("Markdown", {96, 125, 139, 255}, {55, 71, 79, 255});

// The converter's text (malloc'ed, taken over by the value without a copy),
// or the empty text for NULL.
zt_value converted_value(char* text) {
    zt_value value{};
    // An HTML conversion without blocks never allocates, and the output port still has to receive
    // a text.
    if (text == nullptr) return zt_value_text("");
    value.tag = ZT_TAG_TEXT;
    value.as.s = text;
    return value;
}

using converter = converted (*)(const char* text);

// A long text is converted on a worker, a short one in place. A conversion
// cut short by a stop gives no page.
template <converter Convert>
void eval_convert(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        const bool is_long = zt_park_long_text(block, context, 0);
        std::optional<zt_work_text> own = zt_park_text(block, context, 0, true, is_long);
        // Without an input text, nothing is started.
        if (!own) return;
        // The text is moved into the job, which captures neither the block nor the context, so the
        // conversion works on its own copy while it runs on a worker.
        start(is_long, [text = std::move(*own)](const zt_park_cancel& cancel) {
            char* page = Convert(text.c_str()).text;
            // Asked after the conversion because a stopped writer still returns what it had
            // written so far. That partial page has no other owner yet, so it is freed here.
            if (cancel.stopped()) {
                std::free(page);
                return zt_park_result::failed(ZT_JOB_INTERRUPTED);
            }
            return zt_park_result(converted_value(page));
        });
    });
}

// The wrapper's name is repeated as a string in documented_name below, so renaming one means
// changing the other.
void eval_html(zt_block* block, zt_runtime_context* context) { eval_convert<html_of>(block, context); }

void eval_xml(zt_block* block, zt_runtime_context* context) { eval_convert<xml_of>(block, context); }

void eval_svg(zt_block* block, zt_runtime_context* context) { eval_convert<svg_default_of>(block, context); }

const zt_port_spec MARKDOWN_INPUT[] = {{"markdown", ZT_TAG_TEXT}};
const zt_port_spec TEXT_OUTPUT[] = {{"texto", ZT_TAG_TEXT}};

// All three evaluate through zt_park, so each entry reserves a zt_park_state and names the
// function that releases it. Designated initialisers must keep the order in which the fields are
// declared.
const zt_builtin_type TYPES[] = {
    {.name = "Markdown.ToHtml", .inputs = MARKDOWN_INPUT, .input_count = 1, .outputs = TEXT_OUTPUT,
     .output_count = 1, .evaluate = eval_html,
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit, .documented_name = "eval_html",
     .description = "Converte Markdown para HTML"},
    {.name = "Markdown.ToXml", .inputs = MARKDOWN_INPUT, .input_count = 1, .outputs = TEXT_OUTPUT, .output_count = 1,
     .evaluate = eval_xml, .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit, 
     .documented_name = "eval_xml", .description = "Converte Markdown para XML"},
    {.name = "Markdown.ToSvg", .inputs = MARKDOWN_INPUT, .input_count = 1, .outputs = TEXT_OUTPUT, .output_count = 1,
     .evaluate = eval_svg, .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit, 
     .documented_name = "eval_svg", .description = "Converte Markdown para uma imagem SVG"},
};

}  // namespace

extern "C" {

char* zt_markdown_to_html(const char* text) { return reported(html_of(text)); }

char* zt_markdown_to_xml(const char* text) { return reported(xml_of(text)); }

char* zt_markdown_to_svg(const char* text, int page_width, int font_size) {
    return reported(svg_of(text, page_width, font_size));
}

char* zt_markdown_to_svg_default(const char* text) {
    return zt_markdown_to_svg(text, DEFAULT_PAGE_WIDTH, DEFAULT_FONT_SIZE);
}

// Points at the library's own buffer: the caller must not free it, and the next exported
// conversion overwrites it.
const char* zt_markdown_last_error(void) { return g_error; }

const zt_library_descriptor* zt_markdown_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

// The result is that of adding the types; the two calls before it have no say in it. CATEGORY and
// TYPES are handed over by address and live as long as the program.
bool zt_markdown_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace
