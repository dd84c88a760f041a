<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR">
<context>
    <name>KesTarvoAboutDialog</name>
    <message>
        <source>About This Tarvo Application</source>
        <translation>Bu Tarvo uygulaması hakkında</translation>
    </message>
    <message>
        <source>This Tarvo Application</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sub-Product Name (g)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrapped to Two Lines (g)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;a href=&quot;additional_info&quot;&gt;Additional Information...&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;additional_info&quot;&gt;Ek bilgiler...&lt;/a&gt;</translation>
    </message>
    <message>
        <source>Version: &lt;b&gt;TBD&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Driver Version: &lt;b&gt;TBD&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current state...</source>
        <translation>Geçerli durum...</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Kapat</translation>
    </message>
    <message>
        <source>Copyright © %1 Tarvo. All rights reserved.</source>
        <translation>Telif hakkı © %1 Tarvo. Tüm hakları saklıdır.</translation>
    </message>
    <message>
        <source>Tarvo and Folivane are trademarks of Tarvo, which may be registered in some countries.</source>
        <translation>Tarvo ve Folivane, bazı ülkelerde tescilli olabilen Tarvo ticari markalarıdır.</translation>
    </message>
    <message>
        <source>This product</source>
        <translation>Bu ürün</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>%1 hakkında</translation>
    </message>
</context>
<context>
    <name>KesTarvoMoreInfoDialogClass</name>
    <message>
        <source>Additional Information</source>
        <translation>Ek bilgiler</translation>
    </message>
</context>
</TS>
