/*
 * Hands out the XXH3 build made with this file's own flags.
 */
#include "Xxh3Build.h"

const Xxh3Variant& Xxh3PortableVariant() { return kThisBuild; }
