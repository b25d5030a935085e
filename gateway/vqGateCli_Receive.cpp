// The receive path: cuts the deciphered IN bytes into frames, asks for exactly the bytes still
// missing, reassembles packages sent in parts, answers gateway commands and hands module
// packages to the module manager.
#include <algorithm>
#include <cxxabi.h>
#include <typeinfo>

#include "gateway/vqGateCli.h"

namespace {

// Reads are capped at the same size as writes.
constexpr int64_t kMaxRead = static_cast<int64_t>(TvqHttpGateClient::kMaxWrite);

std::string ClassName(const std::exception& e) {
  int status = 0;
  // The exception's type name is demangled, falling back to the raw typeid name if that fails.
  // free of a null pointer does nothing.
  char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  std::string text = status == 0 && name ? name : typeid(e).name();
  std::free(name);
  return text;
}

// Gives the message prefix for a package type its handler left unhandled, or nullptr for any other
// type, which ProcessInput then reports as unknown.
const char* UnhandledText(TGatePackageType type) {
  switch (type) {
    case gatePackageServerCommand: return "Error received data (ServerCommand):";
    case gatePackageServerData: return "Error received data (ServerData):";
    case gatePackageModuleCommand: return "Error received data (ModuleCommand):";
    case gatePackageModuleData: return "Error received data (ModuleData):";
    case gatePackageModuleItemCommand: return "Error received data (ModuleItemCommand):";
    case gatePackageModuleItemData: return "Error received data (ModuleItemData):";
    default: return nullptr;
  }
}

}  // namespace

int64_t TvqHttpGateClient::ProcessInput(TGateConnection* conn) {
  // Returns how many more bytes the IN request should read, or -1 when parsing failed, the stream
  // was lost or the client is being destroyed.
  if (FDestroying) return -1;
  RtcByteArray buf;
  {
    std::lock_guard guard(CS);
    // A positive FNeedInput means the last frame is still incomplete. Until received bytes count
    // it down, the buffer is not parsed again, and the wanted count is capped at kMaxRead.
    if (FNeedInput >= 1) return std::min(FNeedInput, kMaxRead);
    buf = FBuffIn.GetAll();
  }
  const auto len = static_cast<int64_t>(buf.size());
  int64_t pos = 0, lastPos = -1, result = 0;
  // Seven bytes is the shortest frame (a bare header), so fewer remaining bytes cannot start one.
  while (len >= pos + 7) {
    try {
      // Each pass must advance pos, and a pass that did not is treated as corrupt input rather
      // than looping forever.
      if (pos == lastPos) throw ERtcGateClient("Invalid Received data");
      lastPos = pos;
      FData->Clear();
      const TGatePackageHeader head = crcBytes2PackageHeader(buf, pos);
      FData->SetDataType(head.DataType);
      FData->SetInternalCommand(head.Command);
      FData->SetUIDSender(head.ID);
      FData->SetCommand(head.Command);
      FData->SetUIDReceiver(FMyUID.load());
      FData->SetSenderConn(conn);
      // Command 1 is a bare 7-byte header. Other frames go to ReadPackage, which needs at least 8
      // more bytes (12 for command 4) before it can read sizes. A false return leaves the count of
      // missing bytes in result.
      if (head.Command == 1) {
        pos += 7;
      } else if (!ReadPackage(buf, len, pos, head.Command == 4 ? 12 : 8, result)) {
        break;
      }
      bool handled = false;
      switch (FData->DataType()) {
        case gatePackageServerCommand:
          ServerCommand(conn);
          handled = true;
          break;
        case gatePackageServerData: {
          const uint16_t cmd = FData->InternalCommand();
          // Only server data commands 20 to 22 and 30 to 34 are accepted. Any other leaves handled
          // false and throws below.
          if ((cmd >= 20 && cmd <= 22) || (cmd >= 30 && cmd <= 34)) {
            DoDataReceived(conn);
            handled = true;
          }
          break;
        }
        case gatePackageModuleCommand:
        case gatePackageModuleData:
        case gatePackageModuleItemCommand:
        case gatePackageModuleItemData:
          // Module packages go to the module manager, whose exceptions are swallowed. A package
          // still not marked handled afterwards throws below.
          if (auto* m = FModuleManager.load()) {
            try {
              m->ProcessData(conn, FData.get(), handled);
            } catch (...) {
            }
          }
          break;
        default: {
          // An unknown package type records its command as the error code and ends parsing with
          // result -1, which is returned to the caller.
          FData->SetErrCode(FData->InternalCommand());
          std::lock_guard guard(CS);
          FInStatusText = "Data Error: MyUID=" + std::to_string(FMyUID.load()) +
                          ", UID=" + std::to_string(FData->UIDSender()) +
                          ", Cmd=" + std::to_string(FData->InternalCommand());
          result = -1;
          break;
        }
      }
      if (result == -1) break;
      if (!handled) {
        const char* text = UnhandledText(FData->DataType());
        throw ERtcGateClient(text ? std::string(text) + " Internal Command: " + std::to_string(FData->InternalCommand()) +
                                        ", Command: " + std::to_string(FData->Command())
                                  : std::string("Error received data (unknown): Invalid package"));
      }
    } catch (const std::exception& e) {
      {
        // Any exception while parsing or dispatching puts its class and message into the status
        // text and loses the stream. StreamLost then resets the buffers.
        std::lock_guard guard(CS);
        FInStatusText = "#DATA! " + ClassName(e) + ":" + e.what();
      }
      StreamLost(conn);
      return -1;
    }
    ++FReceivedPackageCount;
    if (result == -1) return -1;
  }
  // Consumed frames are dropped from FBuffIn only once the session is past gls_Login. With no
  // incomplete frame, the need is whatever completes the next 7-byte header: 3 bytes left means 4
  // wanted, none left means 7. FNeedInput keeps the full count while the return value is capped at
  // kMaxRead.
  if (!FDestroying && FLoginStatus.load() > gls_Login) {
    std::lock_guard guard(CS);
    FBuffIn.DelStart(static_cast<size_t>(pos));
    const int64_t rest = len - pos;
    if (rest == 0 && FState.F.InputState == ins_Recv) FState.F.InputState = ins_Idle;
    if (result == 0) result = 7 - rest;
    FNeedInput = result;
    if (result > kMaxRead) result = kMaxRead;
  }
  FData->ClearData();
  return result;
}

bool TvqHttpGateClient::ReadPackage(const RtcByteArray& buf, int64_t len, int64_t& pos, int extra,
                                    int64_t& result) {
  TGateClientDataPackage& d = *FData;
  const TGatePackageType type = d.DataType();
  const bool server = type == gatePackageServerCommand || type == gatePackageServerData;
  const bool item = type == gatePackageModuleItemCommand || type == gatePackageModuleItemData;
  // extra counts the bytes after the 7-byte header needed before the payload can be located: 4 for
  // the size plus 4 for the module ID (8), 4 more for command 4, 2 for the command word of
  // non-server types and 4 for an item ID. A module item frame with command 4 needs 12+2+4 = 18,
  // so pos+25 bytes in all.
  if (!server) extra += 2;
  if (item) extra += 4;
  int64_t h = 7;
  if (pos + h + extra > len) {
    // result is the number of bytes still missing, and pos stays where it was.
    result = pos + h + extra - len;
    return false;
  }
  // The size field counts everything after it, and each field read is subtracted, leaving the
  // payload length. For module data without command 4, size 100 leaves 100-4-2 = 94 payload bytes
  // after h = 17.
  int64_t size = crcBytes2Int(buf, pos + 7);
  h = 11;
  d.SetTotalSize(size);
  if (d.InternalCommand() == 4) {
    // With command 4, the total size comes from its own field less 4, instead of from the size
    // field.
    d.SetTotalSize(int64_t{Bytes2Int(buf, pos + h)} - 4);
    h += 4;
    size -= 4;
  }
  d.SetModuleID(Bytes2Int(buf, pos + h));
  h += 4;
  size -= 4;
  d.SetTotalSize(d.TotalSize() - 4);
  if (!server) {
    d.SetCommand(Bytes2Word(buf, pos + h));
    h += 2;
    size -= 2;
    d.SetTotalSize(d.TotalSize() - 2);
    if (item) {
      d.SetModuleItemID(Bytes2Int(buf, pos + h));
      h += 4;
      size -= 4;
      d.SetTotalSize(d.TotalSize() - 4);
    }
  }
  // A size field smaller than the fields it counts cannot be a frame.
  if (size < 0) throw ERtcGateClient("Invalid Received data");
  // The ID keys the partial-package map: the sender UID for server packages, the item ID for item
  // packages, and otherwise the module ID.
  d.SetID(server ? d.UIDSender() : (item ? d.ModuleItemID() : d.ModuleID()));
  // A payload not yet fully buffered returns false with the missing count, leaving pos unchanged.
  if (len - pos - h < size) {
    result = pos + h + size - len;
    return false;
  }
  d.SetToBuffer(d.InternalCommand() != 2);
  const uint16_t ic = d.InternalCommand();
  const RtcByteArray payload(buf.begin() + pos + h, buf.begin() + pos + h + size);
  bool foundPartial = false;
  {
    std::lock_guard guard(CS);
    // Commands 5 and 6 continue a package whose earlier parts are in FBuffRcv: 5 is a middle part
    // and 6 the last. A known ID takes its command and total size from the stored first part, and
    // only command 6 completes the package.
    if (ic == 5 || ic == 6) {
      auto it = FBuffRcv.find(d.ID());
      if (it != FBuffRcv.end()) {
        foundPartial = true;
        d.SetCommand(it->second->Command);
        d.SetTotalSize(it->second->TotalSize);
        d.SetWaitingSize(it->second->TotalSize);
        // The collected parts are copied once, with the last part; a middle part carries only its
        // own bytes (copying everything so far with every part made large packages quadratic).
        if (ic == 6) d.Add(it->second->GetAll());
        d.Add(payload);
        d.SetHeader(ic == 6);
        d.SetFooter(ic == 6);
        d.SetToBuffer(ic == 5);
        if (ic == 6 && d.Size() == 0) throw ERtcGateClient("Data package not buffered");
      } else {
        d.SetToBuffer(false);
        d.SetWaitingSize(d.TotalSize());
        d.Add(payload);
        // A later part without its first part stands for itself.
        d.SetHeader(true);
        d.SetFooter(true);
      }
    } else {
      // Any other command carries a first or only part. HeaderAndFooter below decides whether more
      // parts follow.
      d.SetWaitingSize(d.TotalSize());
      d.Add(payload);
    }
    // An incomplete package is appended under its ID. Its first part creates the record holding
    // the fields that later parts restore.
    if (!d.HeaderAndFooter()) {
      auto& part = FBuffRcv[d.ID()];
      if (!part) {
        part = std::make_unique<TRtcHugeByteArrayForClient>();
        part->InternalCommand = ic;
        part->Command = d.Command();
        part->ModuleID = d.ModuleID();
        part->ModuleItemID = d.ModuleItemID();
        part->UIDReceiver = d.UIDReceiver();
        part->UIDSender = d.UIDSender();
        part->TotalSize = d.TotalSize();
      }
      // More parts than the announced size: the stream is out of step (and would grow without end).
      if (static_cast<int64_t>(part->Size() + payload.size()) > part->TotalSize)
        throw ERtcGateClient("Invalid Received data");
      part->Add(payload);
    } else if (foundPartial) {
      // A completed continuation drops its record, so the ID can start a new package.
      FBuffRcv.erase(d.ID());
    }
  }
  // pos moves past the header and payload to the next frame.
  pos += h + size;
  return true;
}

void TvqHttpGateClient::ServerCommand(TGateConnection* conn) {
  // Only internal command 1 is a valid server command. Any other throws, and ProcessInput turns
  // that into a lost stream.
  if (FData->InternalCommand() != 1)
    throw ERtcGateClient("Invalid Server Internal Command: " + std::to_string(FData->InternalCommand()));
  // A command addressed to another UID is ignored.
  if (FData->UIDSender() != FMyUID.load()) return;
  {
    std::lock_guard guard(CS);
    // PingInCnt cycles 0, 1, 2, 3.
    FState.F.PingInCnt = (FState.F.PingInCnt + 1) % 4;
  }
  // Once online, such a command brings a disconnected or failing module manager back to
  // manager_Login. Before that, it completes the login through DoAfterLoggedIn.
  if (FStatus.load() == vq::gcs::Online) {
    if (auto* m = FModuleManager.load()) {
      const TGateModuleManagerCliStatus s = m->ConnectionStatus();
      if (s == manager_Connecting || s == manager_Disconnected || s == manager_ConnectionError || s == manager_Error)
        m->SetConnectionStatus(manager_Login);
    }
  } else {
    DoAfterLoggedIn(conn);
  }
}

void TvqHttpGateClient::DispatchServerData(TvqHttpGateClient*, TGateClientDataPackage* data) {
  // Only complete packages are dispatched. Without a module manager, each command is still parsed
  // and checked, then dropped.
  if (!data || !data->HeaderAndFooter()) return;
  auto* m = FModuleManager.load();
  const RtcByteArray& b = data->Bytes();
  const uint16_t cmd = data->InternalCommand();
  // The zlib tail of commands 22, 30 and 32: from offset 12 up to the package's total size.
  auto tail = [&]() -> RtcByteArray {
    // Bytes past TotalSize are ignored. A package of 12 bytes or fewer gives an empty tail, and
    // data that fails to decompress throws.
    const auto end = std::min<int64_t>(data->TotalSize(), static_cast<int64_t>(b.size()));
    if (end <= 12) return {};
    auto out = vq::ZDecompress(b.data() + 12, static_cast<size_t>(end - 12));
    if (!out) throw ERtcGateClient("Invalid Server Data: " + std::to_string(cmd));
    return *out;
  };
  switch (cmd) {
    case 20: {
      // Command 20 is compressed as a whole, with no leading fields.
      auto code = vq::ZDecompress(b);
      if (!code) throw ERtcGateClient("Invalid Server Data: 20");
      if (m) m->ReceivedGUIRequest(*code);
      break;
    }
    case 21:
      if (m) m->RequestAccepted(Bytes2Int(b, 0), Bytes2Int(b, 4));
      break;
    case 22: {
      const uint32_t id = Bytes2Int(b, 0), status = Bytes2Int(b, 4), err = Bytes2Int(b, 8);
      const RtcByteArray response = tail();
      if (m) m->RequestResponse(id, status, err, response);
      break;
    }
    case 30: {
      const uint32_t mod = Bytes2Int(b, 0), a = Bytes2Int(b, 4), bb = Bytes2Int(b, 8);
      const RtcByteArray payload = tail();
      if (m) m->ModuleData(mod, a, bb, payload);
      break;
    }
    case 31:
      if (m) m->FreeModuleItem(Bytes2Int(b, 0), Bytes2Int(b, 4));
      break;
    case 32: {
      const uint32_t mod = Bytes2Int(b, 0), item = Bytes2Int(b, 4);
      // The integer at offset 8 of command 32 is read and not used.
      Bytes2Int(b, 8);
      const RtcByteArray code = tail();
      if (m) m->AddItemConnection(mod, item, code);
      break;
    }
    case 33:
      if (m) m->FreeItemConnection(Bytes2Int(b, 0), Bytes2Int(b, 4), Bytes2Int(b, 8));
      break;
    case 34: {
      const uint32_t mod = Bytes2Int(b, 0), item = Bytes2Int(b, 4), uid = Bytes2Int(b, 8);
      // Command 34 has integers at offsets 0, 4 and 8, then single bytes at 12, 13 and 14. A
      // nonzero third byte means paused.
      const uint8_t status = Bytes2Byte(b, 12), ui = Bytes2Byte(b, 13), paused = Bytes2Byte(b, 14);
      if (m) m->SetItemConnectionState(mod, item, uid, status, ui, paused != 0);
      break;
    }
    default:
      // Any other command throws.
      throw ERtcGateClient("Invalid Server Data: " + std::to_string(cmd));
  }
}

void TvqHttpGateClient::ResetReceiveForTest(uint32_t uid) {
  // Puts the client straight into gls_Connect with the given UID and an empty input stream,
  // skipping both login steps.
  std::lock_guard guard(CS);
  SetLoginStatus(gls_Connect);
  FMyUID = uid;
  FData->FMyUID = FState.F.MyUID = uid;
  ResetInputStream();
}
