// \brief The shipped data that the grey-temperature program reads at input:
// ion catalogue, level lists, ionisation energies, element data "BASICN"
// and the flux table of grid model 59.
#pragma once

#include <string>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "core/tmodel.hpp"
#include "fortio/text_input.hpp"
#include "radtherm/blocks.hpp"

namespace radtherm {

// The tables of the shipped atomic data as the readers fill them.
struct ATOMDATA {
  atomic::IONCAT ioncat;
  atomic::IONCAT2 ioncat2;
  atomic::ATDR atdr;
  atomic::IONTAB iontab;
  atomic::IONPOT ionpot;
  atomic::LEVDAT lev;
  atomic::BASICDAT basic;
};

// The photoionisation, designation and level files, open for the whole run.
struct ATOMUNITS {
  fortio::TextInput atompho;
  fortio::TextInput atomlev;
  fortio::TextInput atomnl2;
};

// Reads "generalinfo", opens "atompho", "atomlev" and "atomnl2" and reads
// the level lists, reads "ionisen" and "BASICN", and builds the element
// tables. A missing file stops naming it; a read error stops with
// "ERROR IN MAININP !" and the status. A catalogue that ends before its
// 149th ion is read as far as it goes, with a warning on `out` (when given)
// naming the file and the count read.
ATOMUNITS read_atomic_data(const std::string& DATADIR, ATOMDATA& atoms, ELEMTAB& elem,
                           core::OutputChannel* out = nullptr);

// Every continuum element that the abundances hold must have an ion in the
// catalogue: one listed without any (a catalogue that ended early) would
// add nothing to the opacity and the electrons while it counts in the
// abundances. Stops naming the element.
void check_continuum_elements(const ELEMTAB& elem, const core::Array1<std::string>& STRING1);

// The wavelengths of the flux grid (record 61) and the two flux columns of
// its model 59.
void read_flux_table(const std::string& DATADIR, FLUX59& flux);

// The abundances of "ABUNDAN" (in the current directory unless `path`
// says otherwise): without OPTABU its one record gives EPSEL; with OPTABU
// the records of the 41 depth points (file order, innermost first) are
// returned for the average over mass shells.
core::Array2<double> read_abundance_input(bool OPTABU, ELEMTAB& elem, const std::string& path = "ABUNDAN");

// With OPTABU: EPSEL as the mean of EPSDEP over mass shells of the model
// (R and RHO in file order, R in stellar radii, RSTAR in solar radii), with
// its table on `out`.
void mean_abundances(const core::Array2<double>& EPSDEP, const core::tmodel::DepthStructure& rec, double RSTAR,
                     const CONSTS& cs, const core::Array1<std::string>& STRING1, ELEMTAB& elem,
                     core::OutputChannel& out);

}  // namespace radtherm
