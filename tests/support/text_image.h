// Known text drawn as a screen would show it (black on white, hinted
// anti-aliased type at 96 dpi), for the OCR tests and the benchmark.
#pragma once

#include <pango/pangocairo.h>

#include <string>
#include <utility>
#include <vector>

#include "services/screen_text.h"

namespace quillbox::test {

struct TextLine {
    std::string font;  // a Pango font description: "DejaVu Sans 20px"
    std::string text;
};

// The lines one under the other on a white image of width × height (0: fit
// the text with a margin).
inline GrayImage draw_text(const std::vector<TextLine>& lines, int width = 0, int height = 0, int margin = 24) {
    auto layout_of = [](cairo_t* cr, const TextLine& line) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string(line.font.c_str());
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        pango_layout_set_text(layout, line.text.c_str(), -1);
        return layout;
    };
    // Measure first.
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* pcr = cairo_create(probe);
    int need_w = 0, need_h = 0;
    for (const TextLine& line : lines) {
        PangoLayout* layout = layout_of(pcr, line);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        need_w = std::max(need_w, w);
        need_h += h + margin / 2;
        g_object_unref(layout);
    }
    cairo_destroy(pcr);
    cairo_surface_destroy(probe);
    if (width <= 0) width = need_w + 2 * margin;
    if (height <= 0) height = need_h + 2 * margin;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    int y = margin;
    for (const TextLine& line : lines) {
        PangoLayout* layout = layout_of(cr, line);
        cairo_move_to(cr, margin, y);
        pango_cairo_show_layout(cr, layout);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        y += h + margin / 2;
        g_object_unref(layout);
    }
    cairo_surface_flush(surface);
    GrayImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            const unsigned char* p = data + static_cast<std::size_t>(row) * stride + col * 4;  // B G R x
            out.pixels[static_cast<std::size_t>(row) * width + col] =
                static_cast<std::uint8_t>((299 * p[2] + 587 * p[1] + 114 * p[0]) / 1000);
        }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

}  // namespace quillbox::test
