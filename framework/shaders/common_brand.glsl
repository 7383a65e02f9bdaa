
// Lays a premultiplied overlay over a straight colour with coverage, so soft
// edges stay right over transparent areas.
void hudOver(inout vec3 col, inout float alpha, vec4 hud)
{
  float na = hud.a + alpha * (1.0 - hud.a);
  if (na > 1e-4) col = (hud.rgb + col * alpha * (1.0 - hud.a)) / na;
  alpha = na;
}

// Brand kit: an editable text line and a logo. Only effects built with the
// brand kit bind these; elsewhere they stay unbound and at zero.
uniform sampler2D brandTex;
uniform vec4 brandRow[16];
uniform int brandLines;
uniform sampler2D brandLogo;
uniform vec4 brandLogoInfo;
uniform vec4 brandLogoPos;

float brandW(int k)
{
  if (k < 0 || k >= brandLines || k >= 16) return 0.0;
  return brandRow[k].w;
}

float brandInk(int k, vec2 q)
{
  float w = brandW(k);
  if (w <= 0.0 || q.x < 0.0 || q.x > w || q.y < 0.0 || q.y > 1.0) return 0.0;
  vec4 row = brandRow[k];
  // Explicit level: called inside per-pixel branches.
  return textureLod(brandTex, vec2(q.x / w * row.x, mix(row.z, row.y, q.y)), 0.0).r;
}

float brandText(int k, vec2 P, vec2 org, float h)
{
  if (h <= 0.0) return 0.0;
  return brandInk(k, (P - org) / h);
}
float brandL(int k, vec2 P, vec2 org, float h) { return brandText(k, P, org, h); }
float brandR(int k, vec2 P, vec2 org, float h) { return brandText(k, P, org - vec2(brandW(k) * h, 0.0), h); }
float brandC(int k, vec2 P, vec2 org, float h) { return brandText(k, P, org - vec2(0.5 * brandW(k) * h, 0.0), h); }
float brandLB(int k, vec2 P, vec2 org, float h, float b)
{
  vec2 s = vec2(b * 0.075 * h, 0.0);
  return max(brandL(k, P, org, h), brandL(k, P - s, org, h));
}
float brandRB(int k, vec2 P, vec2 org, float h, float b)
{
  vec2 s = vec2(b * 0.075 * h, 0.0);
  return max(brandR(k, P, org, h), brandR(k, P - s, org, h));
}

bool brandHasLogo() { return brandLogoInfo.x > 0.5; }
bool brandWithText() { return brandHasLogo() && int(brandLogoInfo.z + 0.5) == 1; }
float brandLogoAsp() { return max(brandLogoInfo.y, 0.05); }

// Explicit mip level: automatic derivatives are undefined in per-pixel branches on some drivers.
vec4 brandLogoPML(vec2 q, float lod)
{
  if (q.x < 0.0 || q.x > 1.0 || q.y < 0.0 || q.y > 1.0) return vec4(0.0);
  return textureLod(brandLogo, vec2(q.x, 1.0 - q.y), lod) * brandLogoInfo.w;
}

float brandLogoLod(float h) { return max(0.0, log2(max(brandLogoPos.w, 1.0) / max(h * resolution.y, 1.0))); }

// Logo box of height h with its bottom-left corner at org (P space).
vec4 brandLogoAt(vec2 P, vec2 org, float h)
{
  if (h <= 0.0) return vec4(0.0);
  return brandLogoPML((P - org) / vec2(h * brandLogoAsp(), h), brandLogoLod(h));
}

float brandLogoGap(float h) { return 0.35 * h; }

// Beside a text line of height h at org the logo is 1.25 x size x h tall,
// centred on the line, and shifted by the offset in units of 3 h.
float brandLogoH(float h) { return 1.25 * brandLogoPos.z * h; }

// Logo to the left of the line that starts at org.
vec4 brandLogoBeside(vec2 P, vec2 org, float h)
{
  float lh = brandLogoH(h);
  vec2 o = vec2(org.x - brandLogoGap(h) - lh * brandLogoAsp(), org.y + 0.5 * (h - lh));
  return brandLogoAt(P, o + brandLogoPos.xy * 3.0 * h, lh);
}

// Logo after the end of line k that starts at org.
vec4 brandLogoAfter(int k, vec2 P, vec2 org, float h)
{
  float lh = brandLogoH(h);
  vec2 o = vec2(org.x + brandW(k) * h + brandLogoGap(h), org.y + 0.5 * (h - lh));
  return brandLogoAt(P, o + brandLogoPos.xy * 3.0 * h, lh);
}

// Logo anchored to the screen for placements 2 to 6.
vec4 brandScreen(vec4 c, vec2 uv)
{
  int place = int(brandLogoInfo.z + 0.5);
  if (!brandHasLogo() || place < 2) return c;
  float asp = ASPECT();
  float h = 0.16 * brandLogoPos.z;
  float w = h * brandLogoAsp();
  if (w > 0.92 * asp)
  {
    h *= 0.92 * asp / w;
    w = 0.92 * asp;
  }
  if (h <= 0.0) return c;
  float m = 0.045;
  vec2 org;
  if (place == 2) org = vec2(m, 1.0 - m - h);
  else if (place == 3) org = vec2(asp - m - w, 1.0 - m - h);
  else if (place == 4) org = vec2(m, m);
  else if (place == 5) org = vec2(asp - m - w, m);
  else org = vec2(0.5 * (asp - w), 0.5 * (1.0 - h));
  org += brandLogoPos.xy * vec2(asp, 1.0);
  return over(brandLogoPML((toP(uv) - org) / vec2(w, h), brandLogoLod(h)), c);
}
