// English beside a failure's fixed message (facade/explanations.cpp).
#include "facade/messages.h"
#include "morvetilcane.h"

extern "C" const char *mvt_explain(int status, const char *message) { return mvt::facade::explain(status, message); }
