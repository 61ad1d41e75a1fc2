// The one warning about the show's flashing. drip --help and the manual page
// take it from here, the build reads this line for the web page and the Debian
// package's description, and the install tests hold the READMEs to it.
#pragma once

constexpr char FlashWarning[] = "Warning: the show fills the whole screen and its border with a new random colour 70 times a second, a strobe that can trigger seizures in people with photosensitive epilepsy.";
