// The golden-angle disc that low-passes the spring displacement so the body
// moves as one piece: taps k = 0 to 8 within radius 0.04, the centre tap
// weighted 2 and the rest 1 (weight sum 10). aspYX = height / width makes the
// disc circular on the output.
vec2 fxGoldenDiscOffset(int k, float aspYX)
{
  float a = 2.39996 * float(k);
  float r = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
  return vec2(cos(a) * r * aspYX, sin(a) * r);
}
