// Where the system keeps its console fonts, and which of them draw the VGA's
// glyphs, in the order they are tried. The build reads this file too (the web
// page embeds the first one found), so keep one quoted entry a line.
#pragma once

namespace raster {

// Where Debian's console-setup and kbd put their fonts.
inline constexpr const char* FontDirectories[] = {
    "/usr/share/consolefonts",
    "/usr/share/kbd/consolefonts",
};

// A plain CP437 font first, then the VGA-design fonts with the widest CP437 coverage.
inline constexpr const char* InstalledFonts[] = {
    "default8x16.psfu.gz",
    "default8x16.psf.gz",
    "FullGreek-VGA16.psf.gz",
    "Uni2-VGA16.psf.gz",
    "Lat15-VGA16.psf.gz",
    "Uni1-VGA16.psf.gz",
    "FullCyrSlav-VGA16.psf.gz",
};

}  // namespace raster
