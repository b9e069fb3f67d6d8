// Sets a transform from a test's parameters: any struct with the fields
// named below (the transform tests' own cases and the warp table cases).
#pragma once
#include "pipeline/ImageTransform.h"

template <class Params> void Configure(CImageTransform &t, const Params &p)
{
    t.SetSourceRect(p.src.left, p.src.top, p.src.right, p.src.bottom);
    t.SetDestRect(p.dst.left, p.dst.top, p.dst.right, p.dst.bottom);
    t.SetCentre(p.centreX, p.centreY);
    t.SetScale(p.scaleX, p.scaleY);
    t.SetShift(p.shiftX, p.shiftY);
    t.SetAngle(p.angle);
    t.SetRadialFactor(p.k);
    t.SetKeystone(p.keystone);
    t.SetCommonAreaOnly(p.commonArea);
}
