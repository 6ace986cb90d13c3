// pdf.cpp - lines to PDF pages with cairo.
#include "ticket/pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>

namespace ticket::pdf {

namespace {

// Cairo's PDF pages are measured in points, 72 to the inch: 80 mm are about 226.8.
constexpr double mm = 72.0 / 25.4;
constexpr double advance = 0.6021; // DejaVu Sans Mono's advance, in em

// `closure` is the string given when the surface is made. Cairo may call this many times, up to
// the surface's finish, so that string must live until then.
cairo_status_t append(void *closure, const unsigned char *data, unsigned int length) {
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

struct Geometry {
    double page_w, page_h_fixed, margin, size, leading;
};

Geometry geometry(site::Paper paper) {
    Geometry g;
    g.page_w = paper == site::Paper::mm80 ? 80 * mm : paper == site::Paper::a4 ? 210 * mm : 8.5 * 72;
    g.page_h_fixed = paper == site::Paper::a4 ? 297 * mm : 11 * 72;
    g.margin = paper == site::Paper::mm80 ? 4 * mm : 20 * mm;
    g.size = (g.page_w - 2 * g.margin) / (columns_for(paper) * advance);
    g.leading = g.size * 1.25;
    return g;
}

} // namespace

int rows_on(site::Paper paper) {
    const Geometry g = geometry(paper);
    return int((g.page_h_fixed - 2 * g.margin) / g.leading);
}

bool render(const std::vector<std::vector<Line>> &copies, site::Paper paper, std::string &out, std::string *why) {
    out.clear();
    // Named one by one: a lambda may not take a structured binding in every compiler (clang).
    const Geometry g = geometry(paper);
    const double page_w = g.page_w, page_h_fixed = g.page_h_fixed, margin = g.margin, size = g.size, leading = g.leading;

    auto page_height = [&](const std::vector<Line> &lines) {
        if (paper != site::Paper::mm80) return page_h_fixed;
        double h = 2 * margin;
        for (const Line &l : lines) h += l.big ? 2 * leading : leading;
        return h;
    };
    cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(
        append, &out, page_w, copies.empty() ? page_h_fixed : page_height(copies.front()));
    cairo_t *cr = cairo_create(surface);
    for (size_t c = 0; c < copies.size(); c++) {
        if (c) cairo_pdf_surface_set_size(surface, page_w, page_height(copies[c]));
        cairo_set_source_rgb(cr, 0, 0, 0);
        double y = margin;
        for (const Line &l : copies[c]) {
            const double s = l.big ? 2 * size : size;
            y += l.big ? 2 * leading : leading;
            cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL,
                                   l.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
            cairo_set_font_size(cr, s);
            cairo_move_to(cr, margin, y - (l.big ? 2 : 1) * leading * 0.25);
            cairo_show_text(cr, l.text.c_str());
        }
        cairo_show_page(cr);
    }
    // A drawing that failed (text cairo would not show, a font not had)
    // leaves its mark on the context, not on the surface: either is a
    // ticket that did not come out.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        *why = std::string("cairo: ") + cairo_status_to_string(status);
        return false;
    }
    return true;
}

} // namespace ticket::pdf
