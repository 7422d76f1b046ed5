// The library's version, from the generated morvetilcane_version.h.
#include "morvetilcane.h"

extern "C" const char *mvt_version(void) { return MVT_VERSION_STRING; }
