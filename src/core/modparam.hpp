// \brief The namelist group MODPARAM of the NLTE program's standard input,
// which the grey-temperature program reads from the same file: its 25
// members, bound to the caller's variables.
#pragma once

#include "fortio/namelist.hpp"

namespace core {

// Where each member of the group goes.
struct ModparamMembers {
  bool& OPTSH1;
  bool& OPTSH2;
  bool& OPTALD;
  bool& OPTPHO;
  bool& OPTCOL;
  bool& OPTDR;
  bool& OPTSOUT;
  bool& OPTSIN;
  bool& OPTABU;
  bool& OPTDIL;
  bool& OPTDEP;
  bool& OPTLTE;
  bool& OPTDIFF;
  bool& OPTALI;
  bool& OPTALEX;
  bool& OPTINT;
  bool& OPTEXL;
  bool& OPTHOUT;
  bool& OPTOUT;
  bool& OPTNL;
  bool& OPTCONT;
  bool& OPTJSIN;
  double& TAUDUM;
  double& TAUBIC;
  int& IBSN;
};

// The group with its members registered; read() fills them.
fortio::Namelist modparam_group(const ModparamMembers& m);

}  // namespace core
