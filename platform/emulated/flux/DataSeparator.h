// The data separator of a floppy controller: a phase-locked loop that turns the
// flux transitions coming off the head into bit cells. Its clock starts at the
// nominal cell of the data rate and follows the drive's speed, which drifts a
// few per cent around a revolution; each transition falls in the cell nearest
// to where the clock expects it, and the error between the two moves the
// clock's phase at once and its period a little, so that the jitter of single
// transitions does not throw it off.
#pragma once

#include <stdint.h>

namespace emulated::flux {

class DataSeparator {
 public:
  // How much of the error at a transition moves the phase of the clock, and
  // its period; how far the period may stray from the nominal cell.
  static constexpr double kPhaseGain = 0.6;
  static constexpr double kPeriodGain = 0.05;
  static constexpr double kPeriodRange = 0.12;
  // Past this many cells without a transition the clock stops following: an
  // unformatted or damaged stretch, where there is nothing to lock to.
  static constexpr uint32_t kLongestGap = 32;

  explicit DataSeparator(double nominalCellNs) : nominal_(nominalCellNs), period_(nominalCellNs) {}

  // A transition `intervalNs` after the one before: the number of cells that
  // passed since then, the last of them holding this transition.
  uint32_t Transition(double intervalNs) {
    const double since = residual_ + intervalNs;
    // The nearest whole number of cells, counted rather than divided: MFM
    // puts two to four cells between transitions.
    uint32_t count = 1;
    double beyond = since - 1.5 * period_;
    while (beyond > 0 && count <= kLongestGap) {
      ++count;
      beyond -= period_;
    }
    if (count > kLongestGap) {
      // Too long to say where the clock stands: take up the transition afresh.
      residual_ = 0;
      period_ = nominal_;
      return static_cast<uint32_t>(since / nominal_ + 0.5);
    }
    const double error = since - count * period_;
    period_ += kPeriodGain * error / count;
    if (period_ < nominal_ * (1 - kPeriodRange)) period_ = nominal_ * (1 - kPeriodRange);
    if (period_ > nominal_ * (1 + kPeriodRange)) period_ = nominal_ * (1 + kPeriodRange);
    residual_ = (1 - kPhaseGain) * error;
    return count;
  }

  double CellNs() const { return period_; }

 private:
  double nominal_;
  double period_;
  double residual_ = 0;  // where the transition fell against the clock, after its correction
};

}  // namespace emulated::flux
