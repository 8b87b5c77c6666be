#!/usr/bin/env bash
# Checks the layering of src/ in one pass: a file may include only headers of its own layer and
# the layers below it, whether written "folder/File.h" or <folder/File.h>; and, whatever the graph
# says, no file outside src/app/ includes app/ (a page takes the platform services and its own
# feature's status from its navigator, never the program's services). Also refuses a
# `co_await` inside an if/while/switch condition, even one spread over several lines, whose
# coroutine frame GCC 12 never frees, a lambda copying what it captures in a statement holding a
# co_await, which GCC 12 destroys twice, and a platform or post-format word compared as text
# outside src/model. Run as a CTest test and by .ci/run.
#
#   scripts/check-layers.sh [source-root]     (default: the src/ folder beside this script)
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}
cd "$root"

# The layer graph: each layer and the layers it builds on directly. It is the link graph of
# src/CMakeLists.txt; what a layer may include is itself and everything below it.
graph='
base:
model: base
platform: model
workspace: platform
records: workspace
social: workspace
providers: social
settings: social
audience: accounts social
backup: workspace
companion: writing
newsletters: social
accounts: providers social
publishing: accounts social
media: publishing
research: accounts providers settings social
writing: media newsletters providers research social
ideas: providers research writing
library: companion providers writing
scheduling: accounts media publishing records
editors: accounts library media providers publishing records social writing
agents: accounts ideas media providers publishing records scheduling settings social writing
app: agents audience backup companion ideas library newsletters providers publishing scheduling
design: platform
pages: design workspace
views: design records
accounts/ui: accounts pages settings/ui
audience/ui: audience pages settings/ui
backup/ui: backup pages settings/ui
ideas/ui: ideas pages providers/ui settings/ui views
research/ui: ideas pages research
scheduling/ui: ideas pages records scheduling settings/ui views
agents/ui: agents editors/ui pages settings/ui
media/ui: media pages settings/ui
newsletters/ui: design newsletters pages records settings/ui
companion/ui: companion pages settings/ui
settings/ui: pages settings
providers/ui: pages providers settings/ui views
library/ui: library media pages providers publishing records scheduling views
editors/ui: accounts agents editors media newsletters/ui pages providers publishing scheduling social views writing
publishing/ui: accounts pages publishing records settings/ui views
app/ui: app pages views accounts/ui agents/ui audience/ui backup/ui companion/ui editors/ui ideas/ui library/ui media/ui newsletters/ui providers/ui publishing/ui research/ui scheduling/ui settings/ui
'

find . \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z | xargs -0 perl -e '
use strict; use warnings;
my %deps;
for my $line (split /\n/, $ARGV[0]) {
    next unless $line =~ /^\s*([\w\/]+):\s*(.*)$/;
    $deps{$1} = [split " ", $2];
}
shift @ARGV;
# Everything a layer may include: itself and the closure of what it builds on.
my %allowed;
sub closure {
    my ($layer) = @_;
    return $allowed{$layer} if $allowed{$layer};
    my %set = ($layer => 1);
    for my $d (@{ $deps{$layer} || [] }) { $set{$_} = 1 for keys %{ closure($d) }; }
    return $allowed{$layer} = \%set;
}
# The layer of a path under src/ (a file, or an include written from src/).
sub layer_of {
    my ($path) = @_;
    $path =~ s{^\./}{};
    return "app/ui" if $path eq "app/main.cpp";
    my @parts = split m{/}, $path;
    pop @parts;
    return undef unless @parts;
    return $parts[0] if $parts[0] =~ /^(platform|design|social)$/;
    return "$parts[0]/ui" if @parts >= 2 && $parts[1] eq "ui";
    return $parts[0];
}
# A platform or format word as a literal on either side of ==, != or compare(): "video",
# QLatin1String("video"), QStringLiteral("x"), u"thread", "post"_L1.
my $word = qr/(?:x|linkedin|instagram|reddit|tiktok|post|image|video|followup|thread|reply|article|carousel|quote)/;
my $literal = qr/(?:(?:QLatin1String|QLatin1StringView|QStringLiteral|QStringView|QString)\s*\(\s*)?u?"$word"(?:_L1|_s)?/;
my $word_compared = qr/(?:==|!=)\s*$literal|$literal\s*\)?\s*(?:==|!=)|\bcompare\s*\(\s*$literal/;
my $status = 0;
for my $file (@ARGV) {
    my $layer = layer_of($file);
    unless (defined $layer && exists $deps{$layer}) {
        print STDERR "check-layers: $file lies in no known layer\n"; $status = 1; next;
    }
    my $ok = closure($layer);
    open(my $fh, "<", $file) or die "check-layers: cannot read $file\n";
    local $/; my $text = <$fh>; close $fh;
    my $n = 0;
    for my $line (split /\n/, $text) {
        $n++;
        next unless $line =~ /^\s*#\s*include\s*([<"])([^>"]+)[>"]/;
        my ($quote, $inc) = ($1, $2);
        next unless $inc =~ m{/};
        if ($inc =~ m{^app/} && $file !~ m{^(?:\./)?app/}) {
            (my $shown = $file) =~ s{^\./}{};
            print STDERR "check-layers: $shown:$n includes \"$inc\": only files in src/app/ may include app/ "
                . "(take PlatformServices instead; a page asks its navigator for its feature status)\n";
            $status = 1;
            next;
        }
        my $target = layer_of($inc);
        next unless defined $target && exists $deps{$target};
        next if $ok->{$target};
        (my $shown = $file) =~ s{^\./}{};
        print STDERR "check-layers: $shown:$n includes \"$inc\", which its layer ($layer) may not use\n";
        $status = 1;
    }
    # A platform or post-format word compared as text: outside src/model such a word is read once
    # into its enum (SocialPlatform, PostFormat), and the rules about it live beside the enum.
    unless ($file =~ m{^(?:\./)?model/}) {
        my $n = 0;
        for my $line (split /\n/, $text) {
            $n++;
            next unless $line =~ $word_compared;
            (my $shown = $file) =~ s{^\./}{};
            print STDERR "check-layers: $shown:$n compares a platform or format word as text "
                . "(read it once as SocialPlatform or PostFormat and compare the enum)\n";
            $status = 1;
        }
    }
    # co_await inside a condition, across lines too.
    while ($text =~ /\b(?:if|while|switch)\s*(\((?:[^()]++|(?1))*\))/g) {
        my ($cond, $start) = ($1, $-[0]);
        next unless $cond =~ /\bco_await\b/;
        my $line = 1 + (substr($text, 0, $start) =~ tr/\n//);
        (my $shown = $file) =~ s{^\./}{};
        print STDERR "check-layers: $shown:$line has co_await inside an if/while/switch condition (await into a local first)\n";
        $status = 1;
    }
    # A lambda that copies what it captures, in a statement that holds a co_await (on either side
    # of it): GCC 12 destroys such a temporary twice, so a captured shared_ptr or string is
    # released once too often. The lambda is named in a statement of its own instead. The body of a
    # lambda holds statements of its own and is looked at as such; comments and literals are not.
    # A file without a co_await is passed over.
    next unless $text =~ /\bco_await\b/;
    (my $code = $text) =~ s{/\*.*?\*/}{my $c = $&; $c =~ tr/\n/ /c; $c}gse;
    $code =~ s{(^|\s)//[^\n]*}{$1}g;
    $code =~ s{R"([^(\s"]*)\((.*?)\)\1"}{my $c = $&; $c =~ tr/\n/ /c; $c}gse;
    $code =~ s{"(?:[^"\\\n]|\\.)*"}{" " x length($&)}ge;
    $code =~ s{\x27(?:[^\x27\\\n]|\\.)+\x27}{" " x length($&)}ge;
    my $copies = sub {
        my ($captures) = @_;
        my ($depth, $part, @parts) = (0, "");
        for my $c (split //, $captures) {
            if ($c eq "," && $depth == 0) { push @parts, $part; $part = ""; next; }
            $depth++ if $c =~ /[(\[{<]/;
            $depth-- if $c =~ /[)\]}>]/;
            $part .= $c;
        }
        push @parts, $part;
        return grep { $_ ne "" && $_ !~ /^[&\[]/ && $_ ne "this" } map { s/^\s+|\s+$//gr } @parts;
    };
    my $look = sub {
        my ($statement) = @_;
        return unless $statement->{text} =~ /\bco_await\b/;
        while ($statement->{text} =~ /(?<![\w\)\]])\[((?:[^\[\]]|\[[^\[\]]*\])*)\]\s*(?:\(|\{|<|mutable\b|->)/g) {
            next unless $copies->($1);
            (my $shown = $file) =~ s{^\./}{};
            print STDERR "check-layers: $shown:$statement->{line} has a lambda copying what it captures in a statement "
                . "with a co_await (name the lambda in a statement of its own)\n";
            $status = 1;
            return;
        }
    };
    my @frames = ({text => "", depth => 0, line => 1});
    my $line = 1;
    for my $c (split //, $code) {
        $line++ if $c eq "\n";
        my $frame = $frames[-1];
        if ($c eq "{") {
            (my $before = $frame->{text}) =~ s/\s+$//;
            if ($frame->{depth} <= 0 || $before =~ /(?:[\)\]]|\bmutable|\bnoexcept|->\s*[\w:<>, ]+)$/) {
                # A block or a lambda body: statements of its own, and an empty body in this one.
                $frame->{text} .= "{}";
                push @frames, {text => "", depth => 0, line => $line};
                next;
            }
            $frame->{depth}++;
        } elsif ($c eq "}") {
            if ($frame->{depth} <= 0) {
                $look->($frame);
                pop @frames if @frames > 1;
                next;
            }
            $frame->{depth}--;
        } elsif ($c eq "(" || $c eq "[") {
            $frame->{depth}++;
        } elsif ($c eq ")" || $c eq "]") {
            $frame->{depth}--;
        } elsif ($c eq ";" && $frame->{depth} <= 0) {
            $look->($frame);
            @$frame{qw(text depth)} = ("", 0);
            next;
        }
        $frame->{line} = $line if $frame->{text} !~ /\S/;
        $frame->{text} .= $c;
    }
}
print "check-layers: every include follows the layers\n" if $status == 0;
exit $status;
' "$graph" || exit 1
