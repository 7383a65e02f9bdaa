// From dark blue at luma 0 to warm yellow at luma 1; Amount compresses the ramp towards the dark end.
vec3 duotone(float l) { return mix(vec3(0.1, 0.2, 0.6), vec3(1.0, 0.9, 0.3), l * Amount); }
