// Reading back the pictures the engine saves: decoding them with gdk-pixbuf
// and looking at single pixels, plus a private folder for the files a test
// writes.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace testimage {

struct PixbufUnref {
    void operator()(GdkPixbuf *p) const { g_object_unref(p); }
};
using Image = std::unique_ptr<GdkPixbuf, PixbufUnref>;

struct Decoded {
    Image image;
    std::string format; // gdk-pixbuf's name of the encoding, e.g. "jpeg"
};

inline Decoded decode_file(const std::string &path) {
    Decoded d;
    d.image.reset(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
    if (GdkPixbufFormat *f = gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr)) {
        gchar *name = gdk_pixbuf_format_get_name(f);
        d.format = name ? name : "";
        g_free(name);
    }
    return d;
}

inline Decoded decode_bytes(const void *bytes, size_t size) {
    Decoded d;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(loader, static_cast<const guchar *>(bytes), size, nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    if (ok) {
        if (GdkPixbuf *p = gdk_pixbuf_loader_get_pixbuf(loader))
            d.image.reset(GDK_PIXBUF(g_object_ref(p)));
        if (GdkPixbufFormat *f = gdk_pixbuf_loader_get_format(loader)) {
            gchar *name = gdk_pixbuf_format_get_name(f);
            d.format = name ? name : "";
            g_free(name);
        }
    }
    g_object_unref(loader);
    return d;
}

struct Rgba {
    int r = 0, g = 0, b = 0, a = 255;
};

inline Rgba pixel(GdkPixbuf *image, int x, int y) {
    const guchar *p = gdk_pixbuf_read_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                      x * gdk_pixbuf_get_n_channels(image);
    Rgba c{p[0], p[1], p[2], 255};
    if (gdk_pixbuf_get_has_alpha(image))
        c.a = p[3];
    return c;
}

// Lossy encoders blur colours a little; these allow for it.
inline bool is_red(Rgba c) { return c.r > 180 && c.g < 70 && c.b < 70; }
inline bool is_blue(Rgba c) { return c.b > 180 && c.r < 70 && c.g < 70; }

inline std::string describe(Rgba c) {
    return "rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
           std::to_string(c.b) + "," + std::to_string(c.a) + ")";
}

// A folder of this test's own, removed with everything in it afterwards.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vireo-img-XXXXXX").string();
        if (mkdtemp(tmpl.data()))
            path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string file(const std::string &name) const { return (path / name).string(); }
};

} // namespace testimage
