
#include "golden_disc.glsl"

// The real entry point: displaces what the effect reads, runs it, then
// relights and reveals its finished output.
void main()
{
  vec2 uv0 = i_uv / maxUV;
  fxUV = i_uv;
  fxUV0 = i_uv;
#if FX_GENERIC_INERTIA
  // No branch on Inertia around the taps: in one block with the effect, the
  // compiler can run the effect's own work (its hashes) while the taps are in
  // flight. Inertia 0 is folded out of the variants; the general program pays.
  {
    vec2 Dm = vec2(0.0);
    if (fxInertiaPre > 0.5)
    {
      Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
    }
    else
    {
      // Same disc as the smoothing pass.
      float aspYX = resolution.y / max(resolution.x, 1.0);
      for (int k = 0; k < 9; ++k)
      {
        Dm += inertiaD(uv0 + fxGoldenDiscOffset(k, aspYX)) * (k == 0 ? 2.0 : 1.0);
      }
      Dm /= 10.0;
    }
    float dl = length(Dm);
    if (dl > 0.02) Dm *= 0.02 / dl;
    // Dead zone against micro-jitter at rest.
    Dm *= smoothstep(0.0015, 0.005, dl);
    if (Inertia > 0.0) fxUV = i_uv - Dm * Inertia * maxUV;
  }
#endif
  fxMainOrv();
#if FX_MAKE_3D
  if (Studio_3D > 0.001)
  {
    // The relit output can leave the premultiplied range; guard it like any effect output.
    fragColor = safePM(make3DPM(fragColor, uv0, 0.9 * Studio_3D, 0.6 * Studio_3D, 0.7 * Studio_3D));
  }
#endif
#if FX_MOTION_REVEAL
  if (Motion_Mode > 0.5 && Motion > 0.001)
  {
    // The reveal field covers the whole input texture: undisplaced texture coordinates.
    float mv = smoothstep(0.02, 0.5, texture(revealField, i_uv).r);
    fragColor = mix(srcPM(uv0), fragColor, mix(1.0, mv, Motion));
  }
#endif
#if FX_BRAND
  fragColor = brandScreen(fragColor, uv0);
#endif
}
