#version 410 core
// Body velocity by windowed Lucas-Kanade on the mask field's soft mask and luma,
// carried over from frame to frame, driving a damped spring (semi-implicit Euler).
// Stage 0 writes the spring state (spring velocity, this frame's soft mask and
// luma), stage 1 the physics field (body velocity, displacement). Built with
// PHYSICS_BOTH_TARGETS, one draw writes both: the spring state to attachment 0
// and the physics field to attachment 1. Built with PHYSICS_SIGNAL_PREPASS, the
// window reads the signal, its gradient and last frame's signal from the
// pre-pass target (the field grown by a border, see physics_signal). Built with
// PHYSICS_PACKED_NEIGHBOURS, the eight neighbour taps read the mask and last
// frame's body velocity from one texture (the same texels, so the same values).
in vec2 uv;
layout(location = 0) out vec4 fragColor;
#ifdef PHYSICS_BOTH_TARGETS
layout(location = 1) out vec4 physOut;
#endif

uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;
uniform float stage;
#ifdef PHYSICS_PACKED_NEIGHBOURS
uniform sampler2D neighbourTex;  // per texel: fieldTex g, physTex r and g (the mask history pass)
#endif
#ifdef PHYSICS_SIGNAL_PREPASS
uniform sampler2D signalTex;
uniform vec2 signalScale;   // field uv to signalTex uv
uniform vec2 signalOffset;
#endif

const float SPRING_K = 101.0;                 // natural frequency about 1.6 Hz
const float SPRING_C = 2.0 * 0.35 * sqrt(101.0);  // damping ratio 0.35
const float TWO_PI = 6.2831853;

float signalAt(vec2 q)
{
  vec4 f = texture(fieldTex, q);
  return 0.75 * f.g + 0.25 * f.a;
}

void main()
{
  // The fields have this pass's size: its own texel is fetched, not filtered.
  ivec2 c0 = ivec2(gl_FragCoord.xy);
  vec4 F = texelFetch(fieldTex, c0, 0);
  vec4 Pp = texelFetch(physTex, c0, 0);
  vec4 Vp = texelFetch(physVTex, c0, 0);
  vec2 e = fieldTexel;
  // The frame interval is clamped to [1/240, 1/15] by the caller; never divide by less.
  float h = max(dt, 1.0 / 240.0);

  float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
  vec2 ex = vec2(e.x, 0.0);
  vec2 ey = vec2(0.0, e.y);
  for (int j = -2; j <= 2; ++j) {
    for (int i = -2; i <= 2; ++i) {
      vec2 q = uv + vec2(float(i), float(j)) * 1.5 * e;
#ifdef PHYSICS_SIGNAL_PREPASS
      vec4 s = texture(signalTex, q * signalScale + signalOffset);
      vec2 g = s.yz;
      float t = (s.x - s.w) / h;
#else
      vec2 g = vec2((signalAt(q + ex) - signalAt(q - ex)) / (2.0 * e.x),
                    (signalAt(q + ey) - signalAt(q - ey)) / (2.0 * e.y));
      vec4 v = texture(physVTex, q);
      float t = (signalAt(q) - (0.75 * v.b + 0.25 * v.a)) / h;
#endif
      float w = exp(-float(i * i + j * j) * 0.25);
      sxx += g.x * g.x * w;
      sxy += g.x * g.y * w;
      syy += g.y * g.y * w;
      sxt += g.x * t * w;
      syt += g.y * t * w;
    }
  }

  // Tikhonov regularisation keeps the 2 x 2 solve finite where there is no structure.
  float tr = sxx + syy;
  float lambda = 0.02 * tr + 0.001;
  float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
  vec2 vn = -vec2((syy + lambda) * sxt - sxy * syt,
                  (sxx + lambda) * syt - sxy * sxt) / max(det, 1e-6);
  vn = clamp(vn, -4.0, 4.0);
  vn *= smoothstep(0.03, 0.09, length(vn));   // keying and sensor noise is not motion

  float w = smoothstep(20.0, 200.0, tr) * warm;

  vec2 nbr = vec2(0.0);
  float nbrW = 0.0;
  for (int k = 0; k < 8; ++k) {
    float ang = TWO_PI * float(k) / 8.0;
    vec2 q = uv + vec2(cos(ang), sin(ang)) * 2.5 * e;
#ifdef PHYSICS_PACKED_NEIGHBOURS
    vec4 n = texture(neighbourTex, q);
    float wk = 0.3 + n.r;
    nbr += wk * n.gb;
#else
    float wk = 0.3 + texture(fieldTex, q).g;
    nbr += wk * texture(physTex, q).rg;
#endif
    nbrW += wk;
  }
  nbr /= nbrW;

  float inside = smoothstep(0.3, 0.7, F.g);
  float keep = exp(-h * mix(4.0, 1.5, inside));
  vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, 0.6 * w) * warm;
  vec2 acc = clamp((vel - Pp.rg) / h, -6.0, 6.0);

  vec2 sv = Vp.rg + (-SPRING_K * Pp.ba - SPRING_C * Vp.rg - 3.0 * inertia * acc) * h;
  vec2 D = clamp(Pp.ba + sv * h, -0.08, 0.08);

#ifdef PHYSICS_BOTH_TARGETS
  fragColor = vec4(sv * warm, F.g, F.a);
  physOut = vec4(vel, D * warm);
#else
  fragColor = stage < 0.5 ? vec4(sv * warm, F.g, F.a) : vec4(vel, D * warm);
#endif
}
