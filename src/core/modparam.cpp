// \brief The namelist group MODPARAM.
#include "core/modparam.hpp"

namespace core {

// Registers each member under its own spelled-out name, so that a later read() stores straight
// into the caller's variables, which must therefore outlive the returned group. Most members are
// bool, so a name paired with the wrong one still compiles.
fortio::Namelist modparam_group(const ModparamMembers& m) {
  fortio::Namelist g("MODPARAM");
  g.add("OPTSH1", m.OPTSH1).add("OPTSH2", m.OPTSH2).add("OPTALD", m.OPTALD).add("OPTPHO", m.OPTPHO);
  g.add("OPTCOL", m.OPTCOL).add("OPTDR", m.OPTDR).add("OPTSOUT", m.OPTSOUT).add("OPTSIN", m.OPTSIN);
  g.add("OPTABU", m.OPTABU).add("OPTDIL", m.OPTDIL).add("OPTDEP", m.OPTDEP).add("OPTLTE", m.OPTLTE);
  g.add("OPTDIFF", m.OPTDIFF).add("OPTALI", m.OPTALI).add("OPTALEX", m.OPTALEX).add("OPTINT", m.OPTINT);
  g.add("OPTEXL", m.OPTEXL).add("OPTHOUT", m.OPTHOUT).add("OPTOUT", m.OPTOUT).add("OPTNL", m.OPTNL);
  g.add("OPTCONT", m.OPTCONT).add("OPTJSIN", m.OPTJSIN).add("TAUDUM", m.TAUDUM).add("TAUBIC", m.TAUBIC);
  g.add("IBSN", m.IBSN);
  return g;
}

}  // namespace core
