
// Studio 3D relighting: the wide and soft mask blurs act as an inflated height
// field, the luma adds fine relief. Normalised so a flat field changes nothing.

// The field at uv and the relief both lights read from its neighbours two
// texels away: body (gB), picture (gL) and mask (gM) gradients.
struct FxRelief
{
  vec4 F;
  vec2 gB;
  vec2 gL;
  vec2 gM;
};
FxRelief fxRelief(vec2 uv)
{
  vec2 e = 2.0 * fieldTexel;
  vec4 F = field(uv);
  vec4 fx1 = field(uv + vec2(e.x, 0.0));
  vec4 fx0 = field(uv - vec2(e.x, 0.0));
  vec4 fy1 = field(uv + vec2(0.0, e.y));
  vec4 fy0 = field(uv - vec2(0.0, e.y));
  vec2 gB = vec2((0.65 * fx1.b + 0.35 * fx1.g) - (0.65 * fx0.b + 0.35 * fx0.g),
                 (0.65 * fy1.b + 0.35 * fy1.g) - (0.65 * fy0.b + 0.35 * fy0.g));
  // Picture relief only inside the mask.
  vec2 gL = vec2(fx1.a - fx0.a, fy1.a - fy0.a) * (F.r >= 0.2 ? 1.0 : 0.0);
  vec2 gM = vec2(fx1.r - fx0.r, fy1.r - fy0.r);
  return FxRelief(F, gB, gL, gM);
}

vec3 vol3D(vec3 col, vec2 uv, float amt)
{
  if (amt <= 0.001) return col;
  FxRelief r = fxRelief(uv);
  vec4 F = r.F;
  vec3 N = normalize(vec3(-(7.0 * r.gB + 1.2 * r.gM + 1.8 * r.gL), 1.0));

  vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
  vec3 H = normalize(Ld + vec3(0.0, 0.0, 1.0));
  float flatD = 0.3 + Ld.z;
  float flatS = pow(H.z, 40.0);

  float dif = (0.3 + clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
  float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
  float spc = max(pow(clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
  float ao = F.b > 0.98 ? 1.0 : 0.55 + 0.45 * smoothstep(0.0, 0.6, F.b);

  vec3 lit = col * dif * ao + (0.6 * col + 0.4) * rim * 0.7 + vec3(spc) * 0.55;
  return mix(col, lit, amt * smoothstep(0.02, 0.25, F.r + 0.5 * F.g));
}

vec4 vol3DPM(vec4 pm, vec2 uv, float amt)
{
  return vec4(vol3D(fxStraight(pm), uv, amt) * pm.a, pm.a);
}
