
// OrvFX common
uniform vec2 maxUV;
