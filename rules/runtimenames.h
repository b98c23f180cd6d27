// The names of the rule run-time and of the engine externals, visible
// inside the rule program's namespace, so that rule code names them as a
// compiled program names its support library.
#pragma once

#include "synth/engineexternals.h"
#include "synth/enginestate.h"
#include "synth/runtime/cursors.h"
#include "synth/runtime/devicedriver.h"
#include "synth/runtime/edits.h"
#include "synth/runtime/lexicon.h"
#include "synth/runtime/logicalfile.h"
#include "synth/runtime/loops.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/numeric.h"
#include "synth/runtime/plxstart.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/program.h"
#include "synth/runtime/ruleio.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/ruletests.h"
#include "synth/runtime/scans.h"
#include "synth/runtime/streamdump.h"
#include "synth/runtime/typedvalue.h"
#include "synth/runtime/valuenames.h"
#include "synth/synthexternals.h"
#include "synth/textbuffer.h"
#include "synth/userdict.h"

namespace jp {

using namespace plx;
using namespace synth;

}  // namespace jp
