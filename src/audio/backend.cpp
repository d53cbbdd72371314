/*
 * Gives sample formats and backend error kinds their enumerator names as text. The returned views
 * point at string literals, so they stay valid for the whole run and nobody has to free them.
 */
#include "audio/backend.h"

namespace kavo::audio {

std::string_view format_name(SampleFormat format) {
  // There is no default case, so a compiler that checks enum switches can point out an enumerator
  // added without a name here.
  switch (format) {
    case SampleFormat::I8:
      return "I8";
    case SampleFormat::I16:
      return "I16";
    case SampleFormat::I24:
      return "I24";
    case SampleFormat::I32:
      return "I32";
    case SampleFormat::I64:
      return "I64";
    case SampleFormat::U8:
      return "U8";
    case SampleFormat::U16:
      return "U16";
    case SampleFormat::U24:
      return "U24";
    case SampleFormat::U32:
      return "U32";
    case SampleFormat::U64:
      return "U64";
    case SampleFormat::F32:
      return "F32";
    case SampleFormat::F64:
      return "F64";
    case SampleFormat::DsdU8:
      return "DsdU8";
  }
  // Reached only by a value outside the enumeration, since each listed format returns above.
  return "unknown";
}

std::string_view backend_kind_name(BackendErrorKind kind) {
  switch (kind) {
    case BackendErrorKind::DeviceBusy:
      return "DeviceBusy";
    case BackendErrorKind::DeviceChanged:
      return "DeviceChanged";
    case BackendErrorKind::DeviceNotAvailable:
      return "DeviceNotAvailable";
    case BackendErrorKind::HostUnavailable:
      return "HostUnavailable";
    case BackendErrorKind::InvalidInput:
      return "InvalidInput";
    case BackendErrorKind::PermissionDenied:
      return "PermissionDenied";
    case BackendErrorKind::RealtimeDenied:
      return "RealtimeDenied";
    case BackendErrorKind::ResourceExhausted:
      return "ResourceExhausted";
    case BackendErrorKind::StreamInvalidated:
      return "StreamInvalidated";
    case BackendErrorKind::UnsupportedConfig:
      return "UnsupportedConfig";
    case BackendErrorKind::UnsupportedOperation:
      return "UnsupportedOperation";
    case BackendErrorKind::Xrun:
      return "Xrun";
    case BackendErrorKind::BackendSpecific:
      return "BackendSpecific";
    case BackendErrorKind::Other:
      // Leaves the switch for the shared return, so a value outside the enumeration also reads as
      // "Other" and the caller gets a usable name.
      break;
  }
  return "Other";
}

}  // namespace kavo::audio
