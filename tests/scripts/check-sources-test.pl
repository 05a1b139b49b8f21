#!/usr/bin/env perl
# scripts/check-sources.pl on a small tree with planted breaches: it must name
# each one (file and line) and nothing else, and pass the same tree without them.
use strict;
use warnings;
use File::Temp qw(tempdir);
use File::Path qw(make_path);
use File::Basename qw(dirname);

my $script = shift or die "usage: check-sources-test.pl path/to/check-sources.pl\n";
my $failures = 0;
sub fail_with { print "FAIL: $_[0]\n"; $failures++; }

sub plant {
  my ($root, $files) = @_;
  for my $path (sort keys %$files) {
    make_path(dirname("$root/$path"));
    open(my $fh, '>', "$root/$path") or die "$path: $!";
    print $fh $files->{$path};
    close $fh;
  }
}

sub run_check {
  my ($root) = @_;
  my $out = `perl "$script" "$root" 2>&1`;
  return ($? >> 8, [sort grep { length } split /\n/, $out]);
}

my %clean = (
  'engine/render/Gl.cpp'               => "#include <epoxy/gl.h>\n#include \"engine/render/Gl.h\"\n",
  'engine/render/Gl.h'                 => "#pragma once\n#include <vector>\n#include \"engine/core/Math.h\"\n",
  'engine/physics/bullet/Parts.h'      => "#pragma once\n#include <btBulletDynamicsCommon.h>\n",
  'engine/physics/bullet/Bodies.cpp'   => "#include <BulletCollision/CollisionShapes/btEmptyShape.h>\n",
  'net/EnetTransport.cpp'              => "#include <enet/enet.h>\n#include <unistd.h>\n",
  'game/ui/Menu.cpp'                   => "#include <sys/socket.h>\n#include \"engine/ui/Button.h\"\n// #include <imgui.h> in a comment\n",
  'game/ui/Wait.cpp'                   => "Async<void> f() { auto d = wait(1); co_await d; }\n",
);
my %planted = (
  'engine/scene/Bad.cpp'               => "#include <vector>\n#include \"game/ui/Menu.h\"\n",
  'engine/ui/Bad.h'                    => "#pragma once\n  #  include <imgui.h>\n",
  'engine/physics/Body.cpp'            => "#include <btBulletDynamicsCommon.h>\n",
  'engine/physics/bullet/Sdl.h'        => "#include <SDL.h>\n",
  'net/Peer.h'                         => "#pragma once\n#include <enet/enet.h>\n",
  'net/EnetTransport.cpp'              => "#include <enet/enet.h>\n#include <openssl/ssl.h>\n",
  'game/ui/Draw.cpp'                   => "#include \"nlohmann/json.hpp\"\n",
  'game/ui/Later.cpp'                  => "Async<void> f() {\n  co_await WaitForSeconds(delay(1));\n}\n",
);

my $root = tempdir(CLEANUP => 1);
plant($root, \%clean);
my ($rc, $lines) = run_check($root);
fail_with("the clean tree fails: @$lines") if $rc != 0 || @$lines;

plant($root, \%planted);
($rc, $lines) = run_check($root);
fail_with("the planted breaches pass") if $rc != 1;
my @where = sort map { m{^(?:\./)?([^:]+:\d+):} ? $1 : "unparsed: $_" } @$lines;
my @want = sort qw(engine/scene/Bad.cpp:2 engine/ui/Bad.h:2 engine/physics/Body.cpp:1 engine/physics/bullet/Sdl.h:1
                   net/Peer.h:2 net/EnetTransport.cpp:2 game/ui/Draw.cpp:1 game/ui/Later.cpp:2);
fail_with("breaches named: [@where], wanted [@want]\n" . join("\n", @$lines)) if "@where" ne "@want";

print $failures ? "" : "check-sources catches every planted breach\n";
exit($failures ? 1 : 0);
