// Not a test program: compiled by the include_layers cases (tests/include_layers.cmake) with
// MVEQ_PROBE_HEADER naming one header, as part of a target that links the case's libraries.
#include MVEQ_PROBE_HEADER
