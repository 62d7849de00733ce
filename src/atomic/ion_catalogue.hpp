// \brief The ion catalogue "generalinfo" and the ionisation energies
// "ionisen": the per-ion columns, the ion of each element and stage, the
// highest stage per element and the level-count table.
#pragma once

#include <string_view>

#include "atomic/atomic_blocks.hpp"
#include "fortio/io_status.hpp"

namespace atomic {

// Reads "Atomic-Models-ASCII/generalinfo" under ABDIR: one record of ten I4
// fields per ion. An end of file before record 149 ends the reading quietly
// (the missing ions keep zeros). Then builds IONNO, NSTMAX (1 for an element
// without ions) and NLEVEL. A missing file stops; a malformed record returns
// its positive status (the caller's status slot IOS(2)) with the tables
// built from the records read before it. An element or stage out of range,
// or two ions for one element and stage, stop with a message naming the
// record. `records_read`, when given, receives the number of ion records
// read before the end of the file (149 for a whole catalogue).
fortio::IoStatus read_generalinfo(std::string_view ABDIR, IONCAT& ioncat, IONCAT2& ioncat2,
                                  ATDR& atdr, IONTAB& iontab, int* records_read = nullptr);

// Reads "Atomic-Models-ASCII/ionisen": record k holds the ionisation
// energies of stages 1 to 8 of element k, format 8(F9.1,1X). A missing or
// short file stops; a malformed record returns its positive status (the
// caller's status slot IOS(6)).
fortio::IoStatus read_ionisen(std::string_view ABDIR, IONPOT& ionpot);

// The sums printed after the level data: "TOTAL NUMBER OF LEVELS = " and
// "TOTAL NUMBER OF LINES  = ".
int total_levels(const IONCAT& ioncat);
int total_lines(const IONCAT& ioncat);

}  // namespace atomic
