#pragma once

// Cairo's and Pango's types as the toolkit's internal headers name them, so that those headers
// need not include the libraries' own (each declares the same names the same way).

// NOLINTBEGIN(bugprone-reserved-identifier): the underscored names are the libraries' own.
using cairo_t = struct _cairo;
using cairo_surface_t = struct _cairo_surface;
using PangoContext = struct _PangoContext;
using PangoLayout = struct _PangoLayout;
// NOLINTEND(bugprone-reserved-identifier)
