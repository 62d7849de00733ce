// \brief The results of the grey-temperature program (MAINOUT): the new
// temperature into record 2 and the opacity structure into record 3 of the
// model file, and the table of grey and old temperatures.
#pragma once

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "core/tmodel.hpp"
#include "radtherm/blocks.hpp"

namespace radtherm {

// The results of the final pass, in program order: mass opacities (cm^2/g)
// of the total continuum and of electron scattering, and the power-law fit
// of the true opacity OPAREAL / OPATHOM = FITA T^FITB.
struct GreyResult {
  core::Array1<double> OPAROS{NDMAX};
  core::Array1<double> OPATHOM{NDMAX};
  double FITA = 0.0;
  double FITB = 0.0;
};

// Rewrites record 2 with the temperature T of the final pass and writes
// record 3; every value is checked before the file is touched, so a run
// that stops leaves the model file as it was.
void MAINOUT(bool OPTOUT, const core::tmodel::TModelFile& file, const core::Array1<double>& T, double EPSMAX,
             const GreyResult& res, const core::Array1<double>& ELNH, const core::Array1<double>& XNH,
             core::OutputChannel& gtout, core::OutputChannel& out);

}  // namespace radtherm
