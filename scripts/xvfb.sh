# Sourced by scripts that need a virtual X display:
#   start_xvfb DIR   starts Xvfb in the background, exports DISPLAY and sets xvfb_pid;
#                    DIR keeps its display number file and log (DIR/display, DIR/xvfb.log).
# Xvfb picks a free display itself and reports it, so parallel runs never collide.
# The caller stops it again: kill "$xvfb_pid".
start_xvfb() {
  local dir=$1
  rm -f "$dir/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
  [ -s "$dir/display" ] || { echo "Xvfb did not start (see $dir/xvfb.log)" >&2; return 2; }
  export DISPLAY=:$(head -n1 "$dir/display")
}
