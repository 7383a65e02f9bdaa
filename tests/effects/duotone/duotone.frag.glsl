#include "imag_helpers.glsl"
#include "duotone_ramp.glsl"

void main()
{
  SETUP
  fragColor = finish(duotone(L), a, uv);
}
