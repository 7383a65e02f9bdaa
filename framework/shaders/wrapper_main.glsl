
void main()
{
  fxUV = i_uv;
  fxUV0 = i_uv;
  fxMainOrv();
}
