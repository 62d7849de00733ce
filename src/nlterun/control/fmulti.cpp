// \brief The main program of the NLTE program.
#include "nlterun/control/fmulti.hpp"

#include "core/fatal.hpp"

namespace nlte {

void FMULTI(fortio::TextInput& in, const std::optional<std::string>& ABDIR, const InputFiles& files, State& s,
            core::OutputChannel& out) {
  MAININP(in, ABDIR, files, s.opt, s.atoms, s.setup, s.model, out);
  core::fatal({" NLTERUN: INPUT AND SET-UP COMPLETE; THE NLTE ITERATION IS NOT BUILT YET",
               " NOTHING HAS BEEN WRITTEN TO THE MODEL FILE"},
              "NLTERUN: NLTE ITERATION NOT BUILT YET");
}

}  // namespace nlte
