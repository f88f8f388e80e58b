/* stb's resizer (Debian's libstb-dev, a header library) compiled for the
   page's converter, which the desktop command takes from libstb itself. */
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
