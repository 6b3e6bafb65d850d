/*
 * Declares one parameter by its index: six percentage sound controls, the signed Crest and the
 * Crest Spread, the Pin Center and Link Params switches, and the integer Link Slot and Bypass; an
 * index outside the enum leaves the parameter untouched.
 */
#include "plugin/tavix_params.h"

#include "platform/iplug/iparam.h"

void InitTavixParam(int index, iplug::IParam& p) {
    const iplug::IParam::ShapeLinear linear;
    switch (index) {
    case kIntensity:
        // Intensity alone reaches 300 %; routeParam stores percentages as fractions, so 300
        // arrives in the engine as 3.0.
        p.InitDouble("Intensity", 100.0, 0.0, 300.0, 0.1, "%", 0, "", linear);
        break;
    case kSeparation:
        p.InitDouble("Separation", 100.0, 0.0, 100.0, 0.1, "%", 0, "", linear);
        break;
    case kAlignment:
        p.InitDouble("Alignment", 20.0, 0.0, 100.0, 0.1, "%", 0, "", linear);
        break;
    case kCohesion:
        p.InitDouble("Cohesion", 50.0, 0.0, 100.0, 0.1, "%", 0, "", linear);
        break;
    case kPanSpread:
        p.InitDouble("Pan Spread", 30.0, 0.0, 100.0, 0.1, "%", 0, "", linear);
        break;
    case kReactivity:
        p.InitDouble("Reactivity", 50.0, 0.0, 100.0, 0.1, "%", 0, "", linear);
        break;
    case kPinCenter:
        p.InitBool("Pin Center", false, "", 0, "", "off", "on");
        break;
    case kLinkSlot:
        // The 0..4 range matches the slot bound the state code checks with linkSlot <= 4.
        p.InitInt("Link Slot", 0, 0, 4, "", 0, "");
        break;
    case kBypass:
        p.InitInt("Bypass", 0, 0, 1, "", 0, "");
        break;
    case kLinkParams:
        p.InitBool("Link Params", false, "", 0, "", "off", "on");
        break;
    case kCrest:
        // Crest is the only bipolar parameter, -100..100 % around a default of 0.
        p.InitDouble("Crest", 0.0, -100.0, 100.0, 0.1, "%", 0, "", linear);
        break;
    case kCrestSpread:
        p.InitDouble("Crest Spread", 0.0, 0.0, 100.0, 0.1, "%", 0, "", linear);
        break;
    default:
        break;
    }
}
