// Renders the program's logo (webui/logo.svg, the one drawn in the page's title bar)
// to the PNG the window shows as its icon, at build time: the program itself then
// loads a PNG and never the SVG renderer.
//   render_icon <logo.svg> <size> <out.png>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: render_icon <logo.svg> <size> <out.png>\n");
        return 2;
    }
    const int size = std::atoi(argv[2]);
    GError* error = nullptr;
    GdkPixbuf* icon = gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error);
    if (!icon) {
        std::fprintf(stderr, "cannot render %s (is librsvg2-common installed?): %s\n", argv[1], error->message);
        return 1;
    }
    if (!gdk_pixbuf_save(icon, argv[3], "png", &error, nullptr)) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[3], error->message);
        return 1;
    }
    g_object_unref(icon);
    return 0;
}
