// \brief Reading the shipped atomic data and the flux table at input.
#include "radtherm/data_input.hpp"

#include "atomic/abundances.hpp"
#include "atomic/atomic_models.hpp"
#include "atomic/data_files.hpp"
#include "atomic/flux_grid.hpp"
#include "atomic/ion_catalogue.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "radtherm/element_setup.hpp"

namespace radtherm {

namespace {

// Atomic data, the flux table and the abundances are read into the program's blocks, and a failed
// reader status becomes a stop through check_maininp. Within read_atomic_data the catalogue comes
// first, because the level lists and the element tables are built from it.
// check_continuum_elements can run only once EPSEL, IONNO and ICALC are all filled. With OPTABU,
// mean_abundances later overwrites the EPSEL that read_abundance_input set, so a choice of
// elements by abundance belongs after it.
void check_maininp(const fortio::IoStatus& st) {
  if (st.ok()) return;
  core::fatal({" ERROR IN MAININP !", fortio::list_line(" IOSTAT = ", st.code), " " + st.message}, "MAININP");
}

fortio::TextInput open_unit(const std::string& DATADIR, const char* name, const char* expected) {
  return atomic::open_data_text(atomic::data_path(DATADIR, std::string(atomic::ATOMIC_DIR) + name), "MAININP",
                                expected);
}

}  // namespace

ATOMUNITS read_atomic_data(const std::string& DATADIR, ATOMDATA& atoms, ELEMTAB& elem, core::OutputChannel* out) {
  int ions_read = 0;
  check_maininp(
      atomic::read_generalinfo(DATADIR, atoms.ioncat, atoms.ioncat2, atoms.atdr, atoms.iontab, &ions_read));
  // A short catalogue passes the status check above, so only the count reveals it.
  if (ions_read < atomic::IIN && out)
    out->line(" MAININP: WARNING: " +
              atomic::data_path(DATADIR, std::string(atomic::ATOMIC_DIR) + "generalinfo") + " ENDS AFTER " +
              std::to_string(ions_read) + " OF " + std::to_string(atomic::IIN) + " ION RECORDS");
  // Braced initialisers run from left to right, so if several files are missing, the first in this
  // order is the one reported.
  ATOMUNITS units{open_unit(DATADIR, "atompho", "photoionisation data per ion"),
                  open_unit(DATADIR, "atomlev", "level designations per ion"),
                  open_unit(DATADIR, "atomnl2", "level lists per ion")};
  atomic::SUBNL2(atoms.ioncat.NLEVI, atoms.lev, units.atomnl2);
  check_maininp(atomic::read_ionisen(DATADIR, atoms.ionpot));
  atomic::BASICR2(DATADIR, atoms.basic);
  // This needs both the catalogue and the ionisation energies, so it follows read_ionisen.
  element_tables(atoms.ioncat, atoms.iontab, atoms.ionpot, elem);
  return units;
}

void check_continuum_elements(const ELEMTAB& elem, const core::Array1<std::string>& STRING1) {
  for (int i = 1; i <= NCALC; ++i) {
    const int K = elem.ICALC(i);
    // The negated comparison skips a NaN abundance as well as zero and negative ones.
    if (!(elem.EPSEL(K) > 0.0)) continue;
    bool loaded = false;
    for (int J = 1; J <= KISN; ++J) loaded = loaded || elem.IONNO(K, J) != 0;
    if (!loaded)
      core::fatal({fortio::list_line(" MAININP: ELEMENT", K, STRING1(K), "IS A CONTINUUM ELEMENT OF ABUNDANCE",
                                     elem.EPSEL(K)),
                   " MAININP: BUT THE ION CATALOGUE generalinfo HOLDS NONE OF ITS IONS"},
                  "MAININP: NO IONS OF " + STRING1(K));
  }
}

void read_flux_table(const std::string& DATADIR, FLUX59& flux) {
  constexpr int MODEL = 59;
  const std::string path = atomic::flux_grid_path(DATADIR, false);
  atomic::FluxGridParameters grid;
  // The grid parameters are read first because read_flux_model takes them as input and WAVEKUR
  // supplies the wavelengths below.
  check_maininp(atomic::read_flux_grid_parameters(path, grid));
  atomic::FLUXTAB model;
  check_maininp(atomic::read_flux_model(path, MODEL, grid, model));
  for (int i = 1; i <= atomic::NFLUXW; ++i) {
    flux.WLFLUX(i) = grid.WAVEKUR(i);
    flux.FLUX59A(i) = model.FLUXKUR1(i);
    flux.FLUX59B(i) = model.FLUXKUR2(i);
  }
}

core::Array2<double> read_abundance_input(bool OPTABU, ELEMTAB& elem, const std::string& path) {
  atomic::ELEMABU abu;
  atomic::read_abundances(OPTABU, abu, path);
  core::Array2<double> EPSDEP(NELEM, NDMAX);
  for (int K = 1; K <= NELEM; ++K) {
    // EPSEL takes the first depth record. With OPTABU this is only provisional, and the full depth
    // table is returned for averaging.
    elem.EPSEL(K) = abu.ABUNR(K, 1);
    for (int L = 1; L <= NDMAX; ++L) EPSDEP(K, L) = abu.ABUNR(K, L);
  }
  return EPSDEP;
}

void mean_abundances(const core::Array2<double>& EPSDEP, const core::tmodel::DepthStructure& rec, double RSTAR,
                     const CONSTS& cs, const core::Array1<std::string>& STRING1, ELEMTAB& elem,
                     core::OutputChannel& out) {
  out.line("");
  out.print_list("OPTABU = T");
  out.print_list("Using abundances averaged over mass shells:");
  out.line("");
  core::Array1<double> RCM(NDMAX), RHOF(NDMAX);
  for (int L = 1; L <= NDMAX; ++L) {
    // RG is in stellar radii and RSTAR in solar radii, so RSUN brings the product to cm: 1.5 * 10
    // * 6.96e10 = 1.044e12.
    RCM(L) = rec.RG(L) * RSTAR * cs.RSUN;
    RHOF(L) = rec.RHO(L);
  }
  // Both arrays stay in file order, innermost point first, because MEANABUND builds its shells
  // outwards from index 1 and pairs them with EPSDEP by that index.
  const auto EPSEL = MEANABUND(EPSDEP, RCM, RHOF);
  for (int K = 1; K <= NELEM; ++K) {
    elem.EPSEL(K) = EPSEL(K);
    out.print("(I3,1X,A2,ES12.4)", K, STRING1(K), EPSEL(K));
  }
  out.line("");
}

}  // namespace radtherm
