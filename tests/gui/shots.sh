# Sourced by the GUI test runners. run_with_shots SHOTS COMMAND [ARGS...] runs a Windows program
# that asks for screenshots by printing "shot NAME": each is taken of the whole display into
# SHOTS/NAME.png, which the program waits for before it goes on. Every other line is passed on.
# Returns the program's exit status.
run_with_shots() {
  local shots=$1; shift
  mkdir -p "$shots"
  rm -f "$shots/"*.png.part.png
  local status_file
  status_file=$(mktemp)
  {
    set +e
    "$@" 2>&1
    echo $? >"$status_file"
  } | while IFS= read -r line; do
    line=${line%$'\r'}
    case $line in
      "shot "*)
        name=${line#shot }
        rm -f "$shots/$name.png"
        import -window root "$shots/$name.png.part.png" && mv "$shots/$name.png.part.png" "$shots/$name.png"
        echo "screenshot: $shots/$name.png" ;;
      *) echo "$line" ;;
    esac
  done
  local status
  status=$(cat "$status_file")
  rm -f "$status_file"
  return "$status"
}

windows_path() { printf 'Z:%s' "$(readlink -f "$1" | tr / '\\')"; }

# Wine draws the title bar itself when no window manager does, so screenshots show the whole
# window as on Windows.
undecorated_windows() {
  "$1" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 || true
}
