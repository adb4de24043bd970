// Built by the layering tests only (never with the rest): a file of the link layer that
// includes PROBE_HEADER. A header of a layer below (core) builds; one of a layer above (process)
// must not.
#include PROBE_HEADER

int layeringProbe() { return 0; }
