#pragma once
#include <cairo.h>

// The application icon, drawn at any size: an indigo (#4F46E5) square with
// rounded, transparent corners bearing a white speech bubble with a question
// mark. Draws into [0, size] x [0, size] of `cr`.
void draw_app_icon(cairo_t* cr, double size);
