/* The one compiled copy of the system's stb_truetype (glyph rasteriser) and stb_image (PNG decoder) for
   the vector-graphics layer. Only PNG decoding from memory is needed. */
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>
