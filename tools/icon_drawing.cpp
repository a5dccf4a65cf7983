/*
 * Paints the icon as flat layers, each over the last: a cleared surface, the rounded tile, the
 * bubble and its tail, then the question mark. Lengths are fractions of s, so at size 32 the
 * tile's corner radius is about 7. The caller's cairo state is saved first and restored at the
 * end.
 */
#include "icon_drawing.hpp"

#include <cmath>

namespace {

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  // Cairo joins each arc to the previous one with a straight line, which forms the sides.
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

void draw_app_icon(cairo_t* cr, double s) {
  cairo_save(cr);
  // SOURCE replaces what is there, so painting a transparent colour clears it; with OVER it would
  // change nothing.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

  // Indigo tile.
  rounded_rect(cr, 0, 0, s, s, s * 0.22);
  cairo_set_source_rgb(cr, 0x4F / 255.0, 0x46 / 255.0, 0xE5 / 255.0);
  cairo_fill(cr);

  // White bubble with a tail at its lower left.
  cairo_set_source_rgb(cr, 1, 1, 1);
  rounded_rect(cr, s * 0.17, s * 0.19, s * 0.66, s * 0.50, s * 0.13);
  cairo_fill(cr);
  cairo_move_to(cr, s * 0.28, s * 0.62);
  cairo_line_to(cr, s * 0.24, s * 0.84);
  cairo_line_to(cr, s * 0.46, s * 0.66);
  cairo_close_path(cr);
  cairo_fill(cr);

  // Question mark in the tile's indigo: a hook, a short stem and a dot.
  cairo_set_source_rgb(cr, 0x4F / 255.0, 0x46 / 255.0, 0xE5 / 255.0);
  cairo_set_line_width(cr, s * 0.075);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_arc(cr, s * 0.5, s * 0.36, s * 0.095, M_PI * 1.05, M_PI * 2.35);
  cairo_line_to(cr, s * 0.5, s * 0.51);
  cairo_stroke(cr);
  cairo_arc(cr, s * 0.5, s * 0.605, s * 0.045, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_restore(cr);
}
