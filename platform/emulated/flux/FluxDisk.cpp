#include "platform/emulated/flux/FluxDisk.h"

#include <algorithm>

#include "platform/emulated/flux/MfmDecoder.h"

namespace emulated::flux {

FluxDiskBuilder::FluxDiskBuilder(int cylinders, int sides) {
  disk_.cylinders = cylinders;
  disk_.sides = sides;
  disk_.tracks.resize(static_cast<size_t>(cylinders * sides));
  disk_.fromFlux = true;
}

bool FluxDiskBuilder::AddTrack(const FluxTrack& flux, std::string& error) {
  for (size_t i = 0; i < flux.revolutions.size(); ++i) {
    const FluxRevolution& revolution = flux.revolutions[i];
    uint64_t fluxNs = 0;
    for (uint32_t interval : revolution.intervalsNs) fluxNs += interval;
    const uint64_t longest = std::max(fluxNs, revolution.durationNs);
    if (longest > kLongestRevolutionNs || longest == 0) {
      error = "cylinder " + std::to_string(flux.cylinder) + " side " + std::to_string(flux.side) +
              ", revolution " + std::to_string(i + 1) + ": " +
              (longest == 0 ? std::string("no time passes in it")
                            : "it lasts " + std::to_string(longest / 1000000) +
                                  " ms, which no turn of a floppy disk takes");
      return false;
    }
  }
  DiskTrack* slot = disk_.Track(flux.cylinder, flux.side);
  if (slot == nullptr || flux.revolutions.empty()) return true;
  // One data rate for the whole track, as one controller setting reads it:
  // that of its first revolution that shows MFM at all.
  unsigned rate = 0;
  for (const FluxRevolution& revolution : flux.revolutions) {
    rate = FluxDataRate(revolution);
    if (rate != 0) break;
  }
  DiskTrack track;
  std::vector<uint64_t> durations;
  for (size_t i = 0; i < flux.revolutions.size(); ++i) {
    DiskTrack decoded = DecodeRevolution(flux.revolutions[i], rate);
    if (rate == 0) decoded.dataRateKbps = 250;  // nothing to read at any rate
    if (i == 0) {
      track = std::move(decoded);
    } else {
      track.laterRevolutions.push_back(std::move(decoded));
    }
    // An image that leaves out the index times has the flux's own.
    uint64_t duration = flux.revolutions[i].durationNs;
    if (duration == 0)
      for (uint32_t interval : flux.revolutions[i].intervalsNs) duration += interval;
    durations.push_back(duration);
    totalNs_ += duration;
    ++turns_;
  }
  *slot = std::move(track);
  durations_.emplace_back(static_cast<size_t>(slot - disk_.tracks.data()), std::move(durations));
  if (static_cast<int>(flux.revolutions.size()) > revolutions_)
    revolutions_ = static_cast<int>(flux.revolutions.size());
  return true;
}

void FluxDiskBuilder::Finish(const std::string& what, Disk& disk) {
  // The drive turns in the mean time of the image's revolutions; each
  // revolution's places are stretched to that turn, as the drive that took the
  // image measured them against its own index.
  const uint64_t turnNs =
      turns_ ? totalNs_ / turns_ : uint64_t{kRevolutionMicroseconds300Rpm} * 1000;
  disk_.revolutionMicroseconds = static_cast<uint32_t>((turnNs + 500) / 1000);
  const uint64_t driveNs = uint64_t{disk_.revolutionMicroseconds} * 1000;
  for (auto& [index, durations] : durations_) {
    DiskTrack& track = disk_.tracks[index];
    for (size_t turn = 0; turn < durations.size(); ++turn) {
      DiskTrack& revolution = track.Revolution(turn);
      const uint64_t own = durations[turn] ? durations[turn] : driveNs;
      auto stretch = [&](uint64_t ns) {
        const uint64_t scaled = static_cast<uint64_t>(static_cast<double>(ns) * driveNs / own);
        return scaled < driveNs ? scaled : driveNs - 1;
      };
      for (SectorPlace& place : revolution.places) {
        place.idStartNs = stretch(place.idStartNs);
        place.idEndNs = stretch(place.idEndNs);
        place.dataStartNs = stretch(place.dataStartNs);
      }
      revolution.byteNs =
          static_cast<uint64_t>(static_cast<double>(revolution.byteNs) * driveNs / own);
    }
  }
  disk_.description = what + ", " + std::to_string(disk_.cylinders) + " cylinders";
  if (revolutions_ > 1) disk_.description += ", " + std::to_string(revolutions_) + " revolutions";
  disk = std::move(disk_);
}

}  // namespace emulated::flux
